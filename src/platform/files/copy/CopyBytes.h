#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/files/copy/CopyProgress.h"

namespace platform {

// Copies the source's first `size` bytes, its size when the copy began, into the empty
// destination, and no byte more. Holes stay holes: only the stretches of data are written,
// and the size is set at the end. A shared-block clone is tried first (where the file system
// may clone at all), then the kernel's
// copy, then reads and writes. The progress hears of the bytes of data copied out of all
// the bytes of data the source holds (its size less its holes). A source of size 0, and one
// without blocks on procfs, sysfs and the like, whose size tells nothing, is read to its end;
// past 64 MiB it is refused.
struct CopyBytesOptions {
  // Whether the destination's file system may share the source's blocks.
  bool mayClone = true;
  // Whether the source may hold holes at all; a file with as many blocks as bytes has none,
  // and is copied whole without asking where its data lies.
  bool mayHaveHoles = true;
  // Whether the source has no blocks at all, as the kernel's own files have.
  bool withoutBlocks = false;
  // The devices of the two files, where known: a clone or kernel copy refused between two
  // file systems is not asked for again for the next file between them.
  dev_t sourceDevice = 0;
  dev_t destinationDevice = 0;
};

void copyBytes(int source, int destination, std::uint64_t size, CopyProgress* progress,
               const CopyBytesOptions& options = {});

// Whether the file lies on procfs, sysfs or a file system like them, whose files the kernel
// makes up as they are read.
bool madeUpAsRead(int file);

}  // namespace platform
