#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform {

// How a copy is made to last before its source may go.
enum class FlushOrder {
  // Where a journal commit flushes the device's cache before it records the new name (ext4,
  // xfs, btrfs): the data is written out and waited for, then the file placed, then one flush
  // of the file commits its blocks and its name together, then the directory.
  OneCommit,
  // Everywhere else, whose servers order writes as they like: the file flushed, placed,
  // flushed again, then the directory.
  FlushTwice,
};

// A file system's magic number: 32 bits, which statfs hands over in a signed int on 32-bit
// machines (btrfs's is negative there) and in a long elsewhere.
using FileSystemMagic = std::uint32_t;

// The order for a file system, from its magic number and whether it keeps a journal.
FlushOrder flushOrderFor(FileSystemMagic magic, bool journalled);

// What a copy needs to know of the file system that holds its destination directory.
struct DestinationFileSystem {
  FlushOrder order = FlushOrder::FlushTwice;
  // Whether it may share the source's blocks (FICLONE); ext2, ext3 and ext4 never can.
  bool mayClone = true;
  // Whether a flush of one file commits every change made on it before, as the journal of
  // ext4 and the log of xfs do; btrfs logs the one file's changes alone.
  bool commitCarriesEarlierChanges = false;
  dev_t device = 0;
};

DestinationFileSystem destinationFileSystemOf(int directory);

// The order for the file system that holds the open directory.
FlushOrder flushOrderOf(int directory);

// The steps a copy takes to make it last, told one by one where someone listens.
// ReplacedKept: the file that stood at the name is in the trash, the copy not yet in its place.
enum class CopyStep { WrittenOut, Flushed, Placed, DirectoryFlushed, ReplacedKept };

class CopySteps {
 public:
  virtual ~CopySteps() = default;
  virtual void took(CopyStep step) = 0;
};

}  // namespace platform
