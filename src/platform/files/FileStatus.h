#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// The status of the entry as the file system holds it now, not as a cache remembers it: FUSE
// and network file systems are made to ask their server (AT_STATX_FORCE_SYNC). What decides
// that a file may be deleted or replaced is read this way. A symbolic link is followed only
// when asked. Returns 0, or the error.
inline int readFreshStatusAt(int directory, const char* name, int flags, struct stat& status) {
  struct statx fresh {};
  if (::statx(directory, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0)
    return errno;
  status = {};
  status.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
  status.st_rdev = makedev(fresh.stx_rdev_major, fresh.stx_rdev_minor);
  status.st_ino = fresh.stx_ino;
  status.st_mode = fresh.stx_mode;
  status.st_nlink = fresh.stx_nlink;
  status.st_uid = fresh.stx_uid;
  status.st_gid = fresh.stx_gid;
  status.st_size = static_cast<off_t>(fresh.stx_size);
  status.st_blksize = static_cast<blksize_t>(fresh.stx_blksize);
  status.st_blocks = static_cast<blkcnt_t>(fresh.stx_blocks);
  // statx's nanoseconds are unsigned 32 bits, a timespec's a long, which is 32 bits on armhf.
  using Nanoseconds = decltype(status.st_atim.tv_nsec);
  status.st_atim = {fresh.stx_atime.tv_sec, static_cast<Nanoseconds>(fresh.stx_atime.tv_nsec)};
  status.st_mtim = {fresh.stx_mtime.tv_sec, static_cast<Nanoseconds>(fresh.stx_mtime.tv_nsec)};
  status.st_ctim = {fresh.stx_ctime.tv_sec, static_cast<Nanoseconds>(fresh.stx_ctime.tv_nsec)};
  return 0;
}

inline int readFreshStatus(int directory, const char* name, bool followLink, struct stat& status) {
  return readFreshStatusAt(directory, name, followLink ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

// The same for an open file, or one held (O_PATH).
inline int readFreshStatusOf(int file, struct stat& status) {
  return readFreshStatusAt(file, "", AT_EMPTY_PATH, status);
}

// The same; fails under the context given.
inline struct stat freshStatusAt(int directory, const char* name, const char* context,
                                 bool followLink = false) {
  struct stat status {};
  if (const int error = readFreshStatus(directory, name, followLink, status))
    failWithErrno(context, error);
  return status;
}

// Whether a call that keeps an attribute (owner, mode, times, extended attributes, ACLs)
// failed only because the file system cannot hold it.
inline bool cannotHoldAttribute(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace platform
