#pragma once

#include <sys/stat.h>

#include <cerrno>

namespace platform {

// Whether two statuses are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a call that keeps an attribute (owner, mode, times, extended attributes, ACLs)
// failed only because the file system cannot hold it.
inline bool cannotHoldAttribute(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace platform
