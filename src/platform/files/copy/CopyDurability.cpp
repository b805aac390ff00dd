#include "platform/files/copy/CopyDurability.h"

#include <libmount/libmount.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr FileSystemMagic kXfsMagic = 0x58465342;  // not in linux/magic.h

// The value of a mount option ("" for a flag), or nothing where the options lack it.
std::optional<std::string> optionOf(std::string_view options, const char* name) {
  const std::string text(options);
  char* value = nullptr;
  size_t size = 0;
  if (mnt_optstr_get_option(text.c_str(), name, &value, &size) != 0) return std::nullopt;
  return value ? std::string(value, size) : std::string();
}

bool hasOption(std::string_view options, const char* name, const char* value = nullptr) {
  const std::optional<std::string> found = optionOf(options, name);
  return found && (!value || *found == value);
}

// Without barriers no commit flushes the device's cache, so no order of ours is safe; the
// fullest one is kept, which at least asks for every flush there is.
bool withoutBarriers(std::string_view options) {
  return hasOption(options, "nobarrier") || hasOption(options, "barrier", "0");
}

// The name of the block device behind a device number ("loop0", "nvme0n1p2"), or "".
std::string blockDeviceName(dev_t device) {
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char target[4096];
  const ssize_t length = ::readlink(block.c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  const std::string path(target, static_cast<size_t>(length));
  return path.substr(path.rfind('/') + 1);
}

// ext4 keeps a journal where its jbd2 entry, named after the device and the journal's inode,
// stands.
bool extJournalled(const std::string& blockDevice) {
  return !blockDevice.empty() &&
         ::access(("/proc/fs/jbd2/" + blockDevice + "-8").c_str(), F_OK) == 0;
}

// The options of the mount of that device as the mount table has them, and for ext4 every
// option in force, defaults from its superblock included, which the table leaves out.
std::string mountOptionsOf(dev_t device, FileSystemMagic magic, const std::string& blockDevice) {
  std::string options;
  const std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(),
                                                                        &mnt_unref_table);
  if (table && mnt_table_parse_file(table.get(), "/proc/self/mountinfo") == 0)
    if (libmnt_fs* fs = mnt_table_find_devno(table.get(), device, MNT_ITER_BACKWARD))
      if (const char* found = mnt_fs_get_fs_options(fs)) options = found;
  if (magic == EXT4_SUPER_MAGIC && !blockDevice.empty()) {
    std::ifstream inForce("/proc/fs/ext4/" + blockDevice + "/options");
    for (std::string option; std::getline(inForce, option);) options += "," + option;
  }
  return options;
}

// A transfer asks for every file; the answer for the file system of the last is kept. The
// device and the file system's id together name one mounted file system: a device mounted
// again with another file system has another id.
FlushOrder orderOf(dev_t device, const struct statfs& fileSystem) {
  struct Known {
    dev_t device;
    fsid_t id;
    FileSystemMagic magic;
    FlushOrder order;
  };
  thread_local std::optional<Known> last;
  const auto magic = static_cast<FileSystemMagic>(fileSystem.f_type);
  const bool same = last && last->device == device && last->magic == magic &&
                    std::memcmp(&last->id, &fileSystem.f_fsid, sizeof fileSystem.f_fsid) == 0;
  if (!same) {
    const std::string blockDevice = blockDeviceName(device);
    const std::string options = mountOptionsOf(device, magic, blockDevice);
    const bool journalled = magic != EXT4_SUPER_MAGIC || extJournalled(blockDevice);
    last = Known{device, fileSystem.f_fsid, magic, flushOrderFor({magic, journalled, options})};
  }
  return last->order;
}

}  // namespace

FlushOrder flushOrderFor(const FileSystemKind& kind) {
  switch (kind.magic) {
    case EXT4_SUPER_MAGIC:
      if (!kind.journalled || withoutBarriers(kind.options)) return FlushOrder::FlushTwice;
      // data=writeback lets the journal commit a file's blocks before its data; an
      // asynchronous commit may stand on the disk before the blocks it commits.
      if (hasOption(kind.options, "data", "writeback") ||
          hasOption(kind.options, "journal_async_commit"))
        return FlushOrder::OneCommit;
      return FlushOrder::OrderedJournal;
    case kXfsMagic:
      return withoutBarriers(kind.options) ? FlushOrder::FlushTwice : FlushOrder::OrderedJournal;
    case BTRFS_SUPER_MAGIC:
      return withoutBarriers(kind.options) ? FlushOrder::FlushTwice : FlushOrder::OneCommit;
    default:
      return FlushOrder::FlushTwice;
  }
}

DestinationFileSystem destinationFileSystemOf(int directory) {
  struct statfs fileSystem {};
  if (::fstatfs(directory, &fileSystem) != 0) failWithErrno("Copy");
  struct stat status {};
  if (::fstat(directory, &status) != 0) failWithErrno("Copy");
  DestinationFileSystem found;
  found.device = status.st_dev;
  found.order = orderOf(status.st_dev, fileSystem);
  found.mayClone = static_cast<FileSystemMagic>(fileSystem.f_type) != EXT4_SUPER_MAGIC;
  return found;
}

bool journalOrders(const DestinationFileSystem& target, CopyPurpose purpose, dev_t sourceDevice) {
  if (target.order != FlushOrder::OrderedJournal) return false;
  return purpose == CopyPurpose::Copy || sourceDevice == target.device;
}

}  // namespace platform
