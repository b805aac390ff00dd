#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/copy/CopyAttributes.h"
#include "platform/files/copy/CopyDurability.h"
#include "platform/files/copy/CopyProgress.h"
#include "platform/files/copy/CopyPurpose.h"
#include "platform/files/copy/CopySource.h"
#include "platform/files/copy/TemporaryFile.h"

namespace platform {

// The first half of a copy, done ahead of its turn while the copy before it waits for the
// disk: the source held, found a regular file and opened, its data and attributes written to
// an unnamed file in the destination directory, and that data on its way to the disk. Nothing
// of it can be seen: it has no name, and dropped it leaves nothing. The copy in its own turn
// takes it over only where it still holds (mayTakeOver), and then goes on from there: every
// check that guards the name and the source's delete is still made at its own moment.
struct BegunCopy {
  BegunCopy(CopySource opened, int destinationDirectory, CopyPurpose purpose);

  CopySource source;
  TemporaryFile copy;
  CopyPurpose purpose;
  // The destination directory it was begun in.
  dev_t directoryDevice = 0;
  ino_t directoryInode = 0;
  // What the copy told its progress last and what it could not keep, for the copy's turn.
  bool reported = false;
  std::uint64_t bytesCopied = 0;
  std::uint64_t totalBytes = 0;
  std::vector<std::string> notices;
};

// Begins the copy of the name into the destination directory ahead of its turn, where the
// destination's journal orders it by itself (journalOrders), its source is a regular file of
// data of at most one mebibyte that the destination cannot simply share the blocks of (a
// clone writes no data, so has no wait to overlap), and the destination can make an unnamed
// file and has room to spare well beyond it, so that nothing the copies before it still need
// runs short. Nothing is waited for: a lease another process holds on the source is not waited
// out. Gives nothing, having left nothing, where any of that does not hold or any step fails:
// the copy in its own turn meets the failure itself and tells it then.
std::unique_ptr<BegunCopy> beginCopyAhead(int sourceDirectory, const char* sourceName,
                                          int destinationDirectory,
                                          const DestinationFileSystem& target, CopyPurpose purpose);

// Whether the copy, for that purpose, into that directory, of the entry whose status was just
// read fresh, may take the begun copy over: the entry is the very file read, unchanged since
// (the same inode, type, size, and modification and change times; any write, truncation,
// change of mode, owner or attributes, link or unlink changes one of them), and the directory
// is the one it was begun in. Otherwise the copy is made afresh, as it would have been.
bool mayTakeOver(const BegunCopy& begun, const struct stat& entry, int destinationDirectory,
                 CopyPurpose purpose);

// Tells the progress and the notice, in the copy's turn, what the begun copy would have told
// them. Fails as a stopped copy where the progress stops it.
void tellBegunCopy(const BegunCopy& begun, CopyProgress* progress, const CopyNotice& notice);

}  // namespace platform
