#pragma once

#include <cstdint>

#include "platform/files/CopyProgress.h"

namespace platform {

// Copies the source's first `size` bytes, its size when the copy began, into the empty
// destination, and no byte more. Holes stay holes: only the stretches of data are written,
// and the size is set at the end. A shared-block clone is tried first (where the file system
// may clone at all), then the kernel's
// copy, then reads and writes. The progress hears of the bytes of data copied out of all
// the bytes of data the source holds (its size less its holes).
void copyBytes(int source, int destination, std::uint64_t size, CopyProgress* progress,
               bool mayClone = true);

}  // namespace platform
