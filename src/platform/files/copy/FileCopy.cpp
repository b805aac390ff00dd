#include "platform/files/copy/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileStatus.h"
#include "platform/files/OffThread.h"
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

// A shut-down file system may still answer 0 to a flush that was under way, or to one of a
// directory; a flush of a file asked once more, which costs nothing once the first has
// returned, refuses there.
void confirmFile(int file, const CopyOptions& options) {
  if (::fdatasync(file) != 0) failWithErrno(kContext);
  took(options, CopyStep::Confirmed);
}

// The same for a directory: ext4 refuses its flush, xfs opening it.
void confirmDirectory(int directory, const CopyOptions& options) {
  const FileDescriptor again(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (again.get() < 0) failWithErrno(kContext);
  if (::fsync(again.get()) != 0 && errno != EINVAL) failWithErrno(kContext);
  took(options, CopyStep::Confirmed);
}

// Whether the copy may be left to the caller's commit of the whole file system.
bool leftToTheJournal(const CopyOptions& options, const DestinationFileSystem& target,
                      dev_t sourceDevice) {
  return options.commitLater && journalOrders(target, options.purpose, sourceDevice);
}

DestinationFileSystem targetOf(const CopyOptions& options, int destinationDirectory) {
  return options.destination ? *options.destination : destinationFileSystemOf(destinationDirectory);
}

// The source's data and what the copy keeps of it, into the new file.
void writeCopy(const CopySource& source, int copy, const DestinationFileSystem& target,
               const CopyOptions& options, CopyProgress* progress) {
  const auto size = static_cast<std::uint64_t>(source.status.st_size);
  const auto allocated = static_cast<std::uint64_t>(source.status.st_blocks) * 512;
  copyBytes(
      source.file.get(), copy, size, progress,
      {target.mayClone, allocated < size, allocated == 0, source.status.st_dev, target.device});
  keepAttributes(copy, source.file.get(), source.status, options.purpose, options.notice);
}

// The copy's data on the disk as its file system needs it before the copy is named. Where the
// journal orders the rest, the caller's work overlaps the disk's writes.
void makeDataLast(int copy, const DestinationFileSystem& target, bool leftToTheCommit,
                  const CopyOptions& options) {
  if (target.order == FlushOrder::FlushTwice) return flushFile(copy, options);
  if (leftToTheCommit && options.whileWrittenOut) {
    if (::sync_file_range(copy, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) failWithErrno(kContext);
    options.whileWrittenOut();
  }
  writeOut(copy, options);
}

// The written copy, its data made to last, put at its name once its source is found unchanged,
// then flushed there unless the journal is left to order it.
struct stat placeCopy(CopySource& source, TemporaryFile& copy, const char* destinationName,
                      const DestinationFileSystem& target, const CopyOptions& options) {
  const int destinationDirectory = copy.directory();
  const bool left = leftToTheJournal(options, target, source.status.st_dev);
  makeDataLast(copy.fd(), target, left, options);
  confirmUnchanged(source);
  // A copy whose caller has stopped waiting for it never comes to stand at the name.
  if (callAbandoned()) throw Failure("Copy: stopped");
  if (keepReplacedFileAt(destinationDirectory, destinationName, source.file.get(),
                         source.status.st_size) == Replaced::Trashed)
    took(options, CopyStep::ReplacedKept);
  copy.putInPlace(destinationName);
  took(options, CopyStep::Placed);
  if (!left) {
    // Some file systems behind FUSE drop the times set before the file had its name.
    if (target.order == FlushOrder::FlushTwice) keepTimes(copy.fd(), source.status);
    // Some file systems tell a failed flush of the directory as a success: the file's own
    // flush after it has its name is what shows whether the name is on the disk.
    flushFile(copy.fd(), options);
    flushDirectory(destinationDirectory, options);
    confirmFile(copy.fd(), options);
  }
  if (options.kept) {
    options.kept->copy = copy.keepOpen();
    options.kept->source = std::move(source.file);
    options.kept->leftToTheCommit = left;
  }
  return source.status;
}

struct stat copyLink(int sourceDirectory, const char* sourceName, int destinationDirectory,
                     const char* destinationName, const CopyOptions& options,
                     const struct stat& named) {
  copyLinkAt(sourceDirectory, sourceName, destinationDirectory, destinationName);
  const DestinationFileSystem target =
      options.destination ? *options.destination : destinationFileSystemOf(destinationDirectory);
  if (leftToTheJournal(options, target, named.st_dev)) return named;
  flushDirectory(destinationDirectory, options);
  confirmDirectory(destinationDirectory, options);
  return named;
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
  const bool move = options.purpose == CopyPurpose::Move;
  HeldEntry held = holdEntry(sourceDirectory, sourceName);
  if (move && S_ISLNK(held.status.st_mode))
    return copyLink(sourceDirectory, sourceName, destinationDirectory, destinationName, options,
                    held.status);
  BegunCopy* begun = options.begunAhead;
  if (begun && mayTakeOver(*begun, held.status, destinationDirectory, options.purpose)) {
    refuseSameFileOrDirectory(destinationDirectory, destinationName, begun->source.status);
    tellBegunCopy(*begun, progress, options.notice);
    return placeCopy(begun->source, begun->copy, destinationName,
                     targetOf(options, destinationDirectory), options);
  }
  CopySource source = openHeldSource(std::move(held), sourceDirectory, sourceName, !move);
  refuseSameFileOrDirectory(destinationDirectory, destinationName, source.status);
  const DestinationFileSystem target = targetOf(options, destinationDirectory);
  TemporaryFile copy(destinationDirectory);
  writeCopy(source, copy.fd(), target, options, progress);
  return placeCopy(source, copy, destinationName, target, options);
}

}  // namespace platform
