/*
 * Builds the new link under a temporary name next to its destination, dresses it there with owner
 * and times, and renames it into place last, so the destination name never shows a half-made link.
 * The source's status, taken once at the start, is what everything later is measured against: the
 * length of its target text, the check that source and destination differ, and the final look for
 * changes. Failures travel as exceptions, and one raised after the temporary exists removes it on
 * the way out.
 */
#include "platform/files/copy/LinkCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"
#include "platform/files/copy/ReplacedFile.h"
#include "platform/files/copy/TemporaryFile.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";

// The buffer is one byte longer than the status promises, so a target that has grown shows itself
// instead of being cut to fit: with a size of 5, a target now 8 bytes long fills all 6 bytes, and
// 6 is not 5.
std::string targetOf(int directory, const char* name, const struct stat& status) {
  std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
  const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
  if (length < 0) failWithErrno(kContext);
  if (static_cast<size_t>(length) != static_cast<size_t>(status.st_size))
    throw Failure("Copy: the link changed while it was copied");
  target.resize(static_cast<size_t>(length));
  return target;
}

// A free name passes. A directory has to be refused here, since keepReplacedLinkAt would otherwise
// hand it to the trash before the rename could fail on it.
void refuseSameLinkOrDirectory(int destinationDirectory, const char* destinationName,
                               const struct stat& source) {
  struct stat standing {};
  if (const int error = readFreshStatus(destinationDirectory, destinationName, false, standing)) {
    if (error != ENOENT) failWithErrno(kContext, error);
    return;
  }
  if (sameFile(standing, source)) throw Failure("Copy: source and destination are the same file");
  if (S_ISDIR(standing.st_mode)) throw Failure("Copy: the destination is a directory");
}

// Takes the result of a call just made, as errno must still be that call's.
void keepUnlessRefused(int result) {
  if (result != 0 && !cannotHoldAttribute(errno)) failWithErrno(kContext);
}

}  // namespace

void copyLinkAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                const char* destinationName) {
  const struct stat status = entryStatusAt(sourceDirectory, sourceName, kContext);
  if (!S_ISLNK(status.st_mode)) throw Failure("Copy: not a symbolic link");
  const std::string target = targetOf(sourceDirectory, sourceName, status);
  refuseSameLinkOrDirectory(destinationDirectory, destinationName, status);

  // A taken name returns false and brings the next one; any other error ends the search by
  // throwing.
  const std::string temporary = underWriterName([&](const std::string& name) {
    if (::symlinkat(target.c_str(), destinationDirectory, name.c_str()) == 0) return true;
    if (errno != EEXIST) failWithErrno(kContext);
    return false;
  });
  try {
    // Without AT_SYMLINK_NOFOLLOW here and below, the owner and times of the file the link names
    // would change instead.
    keepUnlessRefused(::fchownat(destinationDirectory, temporary.c_str(), status.st_uid,
                                 status.st_gid, AT_SYMLINK_NOFOLLOW));
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    keepUnlessRefused(
        ::utimensat(destinationDirectory, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW));
    // Looked at again before anything at the destination is touched, so a source that changed
    // costs the destination nothing. The change time is compared too because a new link may be
    // given a freed inode number.
    const struct stat now = entryStatusAt(sourceDirectory, sourceName, kContext);
    if (now.st_ino != status.st_ino || now.st_ctim.tv_sec != status.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != status.st_ctim.tv_nsec)
      throw Failure("Copy: the link changed while it was copied");
    keepReplacedLinkAt(destinationDirectory, destinationName, target);
    if (::renameat(destinationDirectory, temporary.c_str(), destinationDirectory,
                   destinationName) != 0)
      failWithErrno(kContext);
  } catch (...) {
    ::unlinkat(destinationDirectory, temporary.c_str(), 0);
    throw;
  }
}

}  // namespace platform
