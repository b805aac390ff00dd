#include "platform/files/copy/CopyDurability.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr FileSystemMagic kXfsMagic = 0x58465342;  // not in linux/magic.h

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

// A move asks for every file; the answer for the file system of the last is kept. The device
// and the file system's id together name one mounted file system: a device mounted again
// with another file system has another id.
bool journalOf(dev_t device, fsid_t id) {
  struct Known {
    dev_t device;
    fsid_t id;
    bool journalled;
  };
  thread_local std::optional<Known> last;
  const auto sameId = [&id](const fsid_t& other) {
    return std::memcmp(&other, &id, sizeof id) == 0;
  };
  if (!last || last->device != device || !sameId(last->id))
    last = Known{device, id, extJournalled(device)};
  return last->journalled;
}

}  // namespace

FlushOrder flushOrderFor(FileSystemMagic magic, bool journalled) {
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

DestinationFileSystem destinationFileSystemOf(int directory) {
  struct statfs fileSystem {};
  if (::fstatfs(directory, &fileSystem) != 0) failWithErrno("Copy");
  struct stat status {};
  if (::fstat(directory, &status) != 0) failWithErrno("Copy");
  const auto magic = static_cast<FileSystemMagic>(fileSystem.f_type);
  DestinationFileSystem found;
  found.device = status.st_dev;
  if (magic == EXT4_SUPER_MAGIC) {
    const bool journalled = journalOf(status.st_dev, fileSystem.f_fsid);
    found.order = flushOrderFor(magic, journalled);
    found.mayClone = false;
    found.commitCarriesEarlierChanges = journalled;
  } else {
    found.order = flushOrderFor(magic, true);
    found.commitCarriesEarlierChanges = magic == kXfsMagic;
  }
  return found;
}

FlushOrder flushOrderOf(int directory) {
  return destinationFileSystemOf(directory).order;
}

}  // namespace platform
