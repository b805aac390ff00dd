#include "platform/files/copy/CopySource.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"
#include "platform/files/OffThread.h"
#include "platform/files/TrustedLinks.h"
#include "platform/files/copy/CopyBytes.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
constexpr auto kLeaseRetry = std::chrono::milliseconds(10);

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct stat statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) failWithErrno(kContext);
  return status;
}

void requireRegular(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) throw Failure("Copy: not a regular file");
}

// Opens without waiting, and so never waits on another process's lease on the file: such an
// open tells the holder to let go of it, and is tried again until the holder has, or the
// kernel's break time has run out, for as long as the caller still waits.
FileDescriptor openPastLease(int directory, const char* name, int flags, LeaseWait leaseWait) {
  for (;;) {
    FileDescriptor file(::openat(directory, name, flags | O_NONBLOCK));
    if (file.get() >= 0 || errno != EWOULDBLOCK || leaseWait == LeaseWait::Never) return file;
    callAlive();
    if (callAbandoned()) throw Failure("Copy: stopped");
    std::this_thread::sleep_for(kLeaseRetry);
  }
}

// Opens the very inode that the O_PATH descriptor holds, through its /proc entry. Where /proc
// is missing, the name is opened again without waiting and the file found checked.
FileDescriptor openForReading(const FileDescriptor& place, int directory, const char* name,
                              const struct stat& checked, LeaseWait leaseWait) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(place.get());
  FileDescriptor file(
      openPastLease(AT_FDCWD, procPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, leaseWait));
  if (file.get() < 0 && errno == ENOENT) {
    file = openPastLease(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, leaseWait);
    if (file.get() < 0) return file;
    const struct stat found = statusOf(file.get());
    if (!sameFile(found, checked)) throw Failure("Copy: the source changed while it was opened");
  }
  if (file.get() >= 0 && ::fcntl(file.get(), F_SETFL, 0) != 0) failWithErrno(kContext);
  return file;
}

}  // namespace

// Read fresh: the move that deletes the source compares it with what it finds then.
HeldEntry holdEntry(int directory, const char* name) {
  HeldEntry held;
  held.place.reset(::openat(directory, name, O_PATH | O_CLOEXEC | O_NOFOLLOW));
  if (held.place.get() < 0) failWithErrno(kContext);
  if (const int error = readFreshStatusOf(held.place.get(), held.status))
    failWithErrno(kContext, error);
  return held;
}

CopySource openHeldSource(HeldEntry held, int directory, const char* name, bool followLink,
                          LeaseWait leaseWait) {
  if (followLink && S_ISLNK(held.status.st_mode)) {
    const EntryPath target = followTrustedLinks(directory, name, kContext);
    return openHeldSource(holdEntry(target.directory.get(), target.name.c_str()),
                          target.directory.get(), target.name.c_str(), false, leaseWait);
  }
  requireRegular(held.status);
  CopySource source;
  source.status = held.status;
  source.file = openForReading(held.place, directory, name, source.status, leaseWait);
  if (source.file.get() < 0) failWithErrno(kContext);
  return source;
}

void confirmUnchanged(const CopySource& source) {
  const struct stat now = statusOf(source.file.get());
  const bool timesMoved = !sameTime(now.st_mtim, source.status.st_mtim) ||
                          !sameTime(now.st_ctim, source.status.st_ctim);
  // The kernel's own files never change their times with their content, and those of sysfs
  // take new ones the first time anything asks for their extended attributes, as the copy
  // does: there the times tell nothing.
  if (!sameFile(now, source.status) || now.st_size != source.status.st_size ||
      (timesMoved && !madeUpAsRead(source.file.get())))
    throw Failure("Copy: the source changed while it was copied");
}

}  // namespace platform
