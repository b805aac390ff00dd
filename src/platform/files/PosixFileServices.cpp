#include "platform/files/PosixFileServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Failure.h"
#include "platform/files/FileCopy.h"

namespace platform {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// link(2) refuses to replace just as RENAME_NOREPLACE does, so neither way ever destroys the
// file that holds the new name.
void renameByLinking(const char* oldPath, const char* newPath) {
  struct stat oldStat {};
  if (::lstat(oldPath, &oldStat) != 0) failWithErrno("Rename");
  if (S_ISDIR(oldStat.st_mode)) throw Failure("Rename: is a directory");
  if (::link(oldPath, newPath) != 0) failWithErrno("Rename");
  if (::unlink(oldPath) != 0) {
    const int error = errno;
    ::unlink(newPath);
    failWithErrno("Rename", error);
  }
}

const char* osPath(const Text& path) {
  if (path.find('\0') != Text::npos) throw Failure("The name holds a NUL character");
  if (path.empty()) throw Failure("The name is empty");
  return path.c_str();
}

// Each service names its operation and paths in the failure it signals, for the trace.
void PosixFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                 CopyProgress* progress) try {
  copyFileDurably(osPath(sourcePath), osPath(destinationPath), progress);
} catch (const Failure& failure) {
  throw Failure("Copy " + sourcePath + " to " + destinationPath, failure.reason());
}

void PosixFileServices::deleteFile(const Text& path) try {
  const char* osName = osPath(path);
  struct stat status {};
  if (::lstat(osName, &status) != 0) failWithErrno("Delete");
  if (S_ISDIR(status.st_mode)) throw Failure("Delete: is a directory");
  // unlink(2) never removes a directory, so a directory swapped in after the check survives.
  if (::unlink(osName) != 0) failWithErrno("Delete");
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::renameFile(const Text& oldPath, const Text& newPath) try {
  const char* oldName = osPath(oldPath);
  const char* newName = osPath(newPath);
  struct stat oldStat {};
  if (::lstat(oldName, &oldStat) != 0) failWithErrno("Rename");
  struct stat newStat {};
  if (::lstat(newName, &newStat) == 0 && sameFile(oldStat, newStat)) return;
  if (S_ISDIR(oldStat.st_mode)) throw Failure("Rename: is a directory");
  if (::renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    renameByLinking(oldName, newName);
    return;
  }
  failWithErrno("Rename");
} catch (const Failure& failure) {
  throw Failure("Rename " + oldPath + " to " + newPath, failure.reason());
}

}  // namespace platform
