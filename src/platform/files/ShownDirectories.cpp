/*
 * Keeps one table for the whole process of which directory, by device and inode, each list shows
 * and under what path. Lists write it through the record and forget calls, and shownIdentitiesOf
 * reads it by path. Each access holds the registry's lock, so threads may share it. The list
 * pointer is only compared, never followed.
 */
#include "platform/files/ShownDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/OffThread.h"

namespace platform {
namespace {

struct Record {
  const void* list;
  Text path;
  DirectoryIdentity identity;
};

// A handful of lists at most, so a plain vector searched in full is the quickest.
struct Registry {
  std::mutex lock;
  std::vector<Record> records;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void recordShownDirectory(const void* list, const Text& path, DirectoryIdentity identity) {
  Registry& shown = registry();
  const std::lock_guard guard(shown.lock);
  for (Record& record : shown.records)
    if (record.list == list) {
      record.path = path;
      record.identity = identity;
      return;
    }
  shown.records.push_back({list, path, identity});
}

void recordShownDirectoryAsItStands(const void* list, const Text& path) {
  std::optional<DirectoryIdentity> identity;
  try {
    // Under the key of a read of the path, which fails at once while such a read is stuck.
    OffThreadOptions options;
    options.key = "read " + path;
    // Runs before the registry's lock is taken, so a drive that hangs blocks no other list. The
    // work has its own copy of the path, since it may still run after the wait is given up.
    identity = runOffThread(
        "Open " + path,
        [path]() -> std::optional<DirectoryIdentity> {
          // O_PATH needs no read permission on the directory itself.
          const FileDescriptor directory(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
          struct stat status {};
          if (directory.get() < 0 || ::fstat(directory.get(), &status) != 0) return std::nullopt;
          return DirectoryIdentity{status.st_dev, status.st_ino};
        },
        options);
  } catch (const Failure&) {
  }
  // A failed or unanswered look also removes the list's older record, which may name another
  // directory.
  if (identity)
    recordShownDirectory(list, path, *identity);
  else
    forgetShownDirectory(list);
}

void forgetShownDirectory(const void* list) {
  Registry& shown = registry();
  const std::lock_guard guard(shown.lock);
  std::erase_if(shown.records, [list](const Record& record) { return record.list == list; });
}

std::vector<DirectoryIdentity> shownIdentitiesOf(const Text& path) {
  Registry& shown = registry();
  const std::lock_guard guard(shown.lock);
  // Two lists can show one path with different identities if the directory was swapped between
  // their reads, so all matches are returned.
  std::vector<DirectoryIdentity> identities;
  for (const Record& record : shown.records)
    if (record.path == path) identities.push_back(record.identity);
  return identities;
}

}  // namespace platform
