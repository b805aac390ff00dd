#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/Failure.h"

namespace platform {

// Whether two statuses are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The status of the entry itself, a symbolic link not followed; fails under the context given.
inline struct stat entryStatusAt(int directory, const char* name, const char* context) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) failWithErrno(context);
  return status;
}

// Whether a call that keeps an attribute (owner, mode, times, extended attributes, ACLs)
// failed only because the file system cannot hold it.
inline bool cannotHoldAttribute(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace platform
