#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/files/copy/CopyPurpose.h"

namespace platform {

// How a copy is made to last before its source may go.
enum class FlushOrder {
  // A journal that commits its changes in the order they were made, and flushes the device's
  // cache before each commit (ext4 with an ordered journal, xfs): a copy whose data was
  // written out and waited for before it was named is on the disk, name and data, once any
  // later change on that file system is. Within one such file system the copies need no
  // commit of their own; one commit of the whole file system, at the end, makes them last.
  OrderedJournal,
  // A journal that does not promise that order to us (btrfs, whose commits of one file skip
  // the rest; ext4 with data=writeback or an asynchronous commit): each copy is written out
  // and waited for, then placed, then committed with one flush of the file.
  OneCommit,
  // Everywhere else, whose servers order writes as they like: the file flushed, placed,
  // flushed again, then the directory.
  FlushTwice,
};

// A file system's magic number: 32 bits, which statfs hands over in a signed int on 32-bit
// machines (btrfs's is negative there) and in a long elsewhere.
using FileSystemMagic = std::uint32_t;

// What the kernel says of one mounted file system: its magic number, whether it keeps a
// journal (ext2, ext3 and ext4 share a magic number) and its mount options, comma-separated
// as libmount and /proc give them.
struct FileSystemKind {
  FileSystemMagic magic = 0;
  bool journalled = false;
  std::string_view options;
};

FlushOrder flushOrderFor(const FileSystemKind& kind);

// What a copy needs to know of the file system that holds its destination directory.
struct DestinationFileSystem {
  FlushOrder order = FlushOrder::FlushTwice;
  // Whether it may share the source's blocks (FICLONE); ext2, ext3 and ext4 never can.
  bool mayClone = true;
  dev_t device = 0;
};

DestinationFileSystem destinationFileSystemOf(int directory);

// Whether the journal of the destination's file system orders a copy onto it by itself: a
// copy, from anywhere, onto a file system with an ordered journal, and a move within one.
bool journalOrders(const DestinationFileSystem& target, CopyPurpose purpose, dev_t sourceDevice);

// The steps a copy takes to make it last, told one by one where someone listens.
// ReplacedKept: the file that stood at the name is in the trash, the copy not yet in its place.
// Confirmed: the destination was asked once more, in a way that a file system shut down
// under the flushes refuses, whether it still stands.
enum class CopyStep { WrittenOut, Flushed, Placed, DirectoryFlushed, ReplacedKept, Confirmed };

class CopySteps {
 public:
  virtual ~CopySteps() = default;
  virtual void took(CopyStep step) = 0;
};

}  // namespace platform
