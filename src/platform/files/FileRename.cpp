#include "platform/files/FileRename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr const char* kContext = "Rename";

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct stat entryStatus(int directory, const char* name) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) failWithErrno(kContext);
  return status;
}

}  // namespace

// link(2) refuses to replace just as RENAME_NOREPLACE does, so neither way ever destroys the
// file that holds the new name.
void renameByLinkingAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName) {
  if (S_ISDIR(entryStatus(oldDirectory, oldName).st_mode)) throw Failure("Rename: is a directory");
  if (::linkat(oldDirectory, oldName, newDirectory, newName, 0) != 0) failWithErrno(kContext);
  if (::unlinkat(oldDirectory, oldName, 0) != 0) {
    const int error = errno;
    ::unlinkat(newDirectory, newName, 0);
    failWithErrno(kContext, error);
  }
}

void renameFileAt(int oldDirectory, const char* oldName, int newDirectory, const char* newName) {
  const struct stat oldStat = entryStatus(oldDirectory, oldName);
  struct stat newStat {};
  if (::fstatat(newDirectory, newName, &newStat, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(oldStat, newStat))
    return;
  if (S_ISDIR(oldStat.st_mode)) throw Failure("Rename: is a directory");
  if (::renameat2(oldDirectory, oldName, newDirectory, newName, RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    renameByLinkingAt(oldDirectory, oldName, newDirectory, newName);
    return;
  }
  failWithErrno(kContext);
}

}  // namespace platform
