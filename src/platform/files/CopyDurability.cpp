#include "platform/files/CopyDurability.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr long kXfsMagic = 0x58465342;  // not in linux/magic.h

// ext2, ext3 and ext4 share one magic number; only a file system with a journal (seen by its
// jbd2 entry, named after its device and the journal's inode) commits as OneCommit needs.
bool extJournalled(dev_t device) {
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char target[4096];
  const ssize_t length = ::readlink(block.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<size_t>(length));
  const std::string name = path.substr(path.rfind('/') + 1);
  return ::access(("/proc/fs/jbd2/" + name + "-8").c_str(), F_OK) == 0;
}

}  // namespace

FlushOrder flushOrderFor(long magic, bool journalled) {
  switch (magic) {
    case EXT4_SUPER_MAGIC:
      return journalled ? FlushOrder::OneCommit : FlushOrder::FlushTwice;
    case kXfsMagic:
    case BTRFS_SUPER_MAGIC:
      return FlushOrder::OneCommit;
    default:
      return FlushOrder::FlushTwice;
  }
}

FlushOrder flushOrderOf(int directory) {
  struct statfs fileSystem {};
  if (::fstatfs(directory, &fileSystem) != 0) failWithErrno("Copy");
  const long magic = static_cast<long>(fileSystem.f_type);
  bool journalled = magic != EXT4_SUPER_MAGIC;
  if (!journalled) {
    struct stat status {};
    if (::fstat(directory, &status) != 0) failWithErrno("Copy");
    journalled = extJournalled(status.st_dev);
  }
  return flushOrderFor(magic, journalled);
}

}  // namespace platform
