#include "platform/files/copy/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileStatus.h"
#include "platform/files/copy/CopyAttributes.h"
#include "platform/files/copy/CopyBytes.h"
#include "platform/files/copy/CopySource.h"
#include "platform/files/copy/LinkCopy.h"
#include "platform/files/copy/ReplacedFile.h"
#include "platform/files/copy/TemporaryFile.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";

void took(const CopyOptions& options, CopyStep step) {
  if (options.steps) options.steps->took(step);
}

void flushFile(int file, const CopyOptions& options) {
  if (::fsync(file) != 0) failWithErrno(kContext);
  took(options, CopyStep::Flushed);
}

// Writes the data out and waits for it, without a journal commit.
void writeOut(int file, const CopyOptions& options) {
  if (::sync_file_range(
          file, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
    failWithErrno(kContext);
  took(options, CopyStep::WrittenOut);
}

void refuseSameFileOrDirectory(int destinationDirectory, const char* destinationName,
                               const struct stat& source) {
  struct stat standing {};
  if (const int error = readFreshStatus(destinationDirectory, destinationName, true, standing)) {
    if (error != ENOENT) failWithErrno(kContext, error);
    return;
  }
  if (sameFile(standing, source)) throw Failure("Copy: source and destination are the same file");
  if (S_ISDIR(standing.st_mode)) throw Failure("Copy: the destination is a directory");
}

}  // namespace

void flushDirectory(int directory, const CopyOptions& options) {
  // A directory opened only to look names up in (O_PATH) cannot be flushed itself.
  int result = ::fsync(directory);
  if (result != 0 && errno == EBADF) {
    const FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() < 0) failWithErrno(kContext);
    result = ::fsync(readable.get());
  }
  // EINVAL: the file system has no flush for directories at all; there is nothing to wait for.
  if (result != 0 && errno != EINVAL) failWithErrno(kContext);
  took(options, CopyStep::DirectoryFlushed);
}

struct stat copyFileAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                       const char* destinationName, const CopyOptions& options,
                       CopyProgress* progress) {
  // Read fresh: the move that deletes the source compares it with what it finds then.
  const struct stat named = freshStatusAt(sourceDirectory, sourceName, kContext);
  const bool move = options.purpose == CopyPurpose::Move;
  if (move && S_ISLNK(named.st_mode)) {
    copyLinkAt(sourceDirectory, sourceName, destinationDirectory, destinationName);
    flushDirectory(destinationDirectory, options);
    return named;
  }
  const CopySource source = openCopySource(sourceDirectory, sourceName, !move, &named);
  refuseSameFileOrDirectory(destinationDirectory, destinationName, source.status);

  const DestinationFileSystem target =
      options.destination ? *options.destination : destinationFileSystemOf(destinationDirectory);
  TemporaryFile copy(destinationDirectory);
  const auto size = static_cast<std::uint64_t>(source.status.st_size);
  const auto allocated = static_cast<std::uint64_t>(source.status.st_blocks) * 512;
  copyBytes(source.file.get(), copy.fd(), size, progress,
            {target.mayClone, allocated < size, allocated == 0});
  keepAttributes(copy.fd(), source.file.get(), source.status, options.purpose, options.notice);
  if (target.order == FlushOrder::OneCommit)
    writeOut(copy.fd(), options);
  else
    flushFile(copy.fd(), options);
  confirmUnchanged(source);
  if (keepReplacedFileAt(destinationDirectory, destinationName, source.file.get(),
                         source.status.st_size) == Replaced::Trashed)
    took(options, CopyStep::ReplacedKept);
  copy.putInPlace(destinationName);
  took(options, CopyStep::Placed);
  // Some file systems behind FUSE drop the times set before the file had its name.
  if (target.order == FlushOrder::FlushTwice) keepTimes(copy.fd(), source.status);
  // Some file systems tell a failed flush of the directory as a success: the file's own
  // flush after it has its name is what shows whether the name is on the disk.
  flushFile(copy.fd(), options);
  flushDirectory(destinationDirectory, options);
  return named;
}

}  // namespace platform
