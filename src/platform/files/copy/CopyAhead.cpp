/*
 * Gets a small file's data moving to the disk before its copy is due, and hands the result over
 * later. beginCopyAhead sifts the sources, then writeAhead fills an unnamed file and stores
 * progress and notices in the BegunCopy instead of telling them. In the copy's turn mayTakeOver
 * compares fresh status with what was recorded, and tellBegunCopy passes on the stored reports.
 */
#include "platform/files/copy/CopyAhead.h"

#include <fcntl.h>
#include <sys/statfs.h>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"
#include "platform/files/copy/CopyBytes.h"

namespace platform {
namespace {

// A small file's copy is a good part wait for the disk; a large one's is its data, and ahead
// of its turn would keep the copy before it from its end.
constexpr std::uint64_t kLargestAhead = std::uint64_t{1} << 20;
// Room left beyond the copy begun ahead, for the names and the directory blocks the copies
// before it still take.
constexpr std::uint64_t kRoomToSpare = std::uint64_t{16} << 20;
constexpr std::uint64_t kInodesToSpare = 64;

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file without blocks is left out, whether empty or made up as it is read, as in procfs.
bool worthAhead(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_blocks > 0 &&
         static_cast<std::uint64_t>(status.st_size) <= kLargestAhead;
}

bool roomToSpare(int directory, std::uint64_t size) {
  struct statfs fileSystem {};
  if (::fstatfs(directory, &fileSystem) != 0) return false;
  const std::uint64_t room = static_cast<std::uint64_t>(fileSystem.f_bavail) *
                             static_cast<std::uint64_t>(fileSystem.f_bsize);
  // Some file systems, btrfs among them, count no inodes and tell 0 for the total; there only the
  // bytes decide. A source of 1 MiB needs more than 17 MiB available.
  const bool inodes = fileSystem.f_files == 0 || fileSystem.f_ffree > kInodesToSpare;
  return inodes && room > size + kRoomToSpare;
}

// Keeps the last report for the copy's turn, when it is told.
class KeptReport : public CopyProgress {
 public:
  explicit KeptReport(BegunCopy& begun) : begun_(begun) {}
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    begun_.reported = true;
    begun_.bytesCopied = bytesCopied;
    begun_.totalBytes = totalBytes;
    // Nothing is stopped ahead of its turn; the real progress gets its say in tellBegunCopy.
    return true;
  }

 private:
  BegunCopy& begun_;
};

void writeAhead(BegunCopy& begun, const DestinationFileSystem& target) {
  const struct stat& status = begun.source.status;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // st_blocks counts units of 512 bytes whatever the file system's block size. A size of 100000
  // with 8 blocks has 4096 bytes allocated, so it is searched for holes.
  const auto allocated = static_cast<std::uint64_t>(status.st_blocks) * 512;
  KeptReport report(begun);
  copyBytes(begun.source.file.get(), begun.copy.fd(), size, &report,
            {target.mayClone, allocated < size, false, status.st_dev, target.device});
  // After the data, since writing would change the modification time again and may clear setuid
  // and setgid.
  keepAttributes(begun.copy.fd(), begun.source.file.get(), status, begun.purpose,
                 [&begun](const std::string& reason) { begun.notices.push_back(reason); });
  // copyBytes starts disk writes itself only from 8 MiB on and leaves a last mebibyte or less to
  // the flush, so for these sizes it has started none. A length of 0 means up to the end of the
  // file, and the call does not wait for the writes to finish.
  if (::sync_file_range(begun.copy.fd(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) failWithErrno("Copy");
}

}  // namespace

BegunCopy::BegunCopy(CopySource opened, int destinationDirectory, CopyPurpose purpose)
    : source(std::move(opened)),
      copy(destinationDirectory, TemporaryFile::Kind::UnnamedOnly),
      purpose(purpose) {
  struct stat directory {};
  if (::fstat(destinationDirectory, &directory) != 0) failWithErrno("Copy");
  directoryDevice = directory.st_dev;
  directoryInode = directory.st_ino;
}

std::unique_ptr<BegunCopy> beginCopyAhead(int sourceDirectory, const char* sourceName,
                                          int destinationDirectory,
                                          const DestinationFileSystem& target,
                                          CopyPurpose purpose) try {
  HeldEntry held = holdEntry(sourceDirectory, sourceName);
  // A copy within a file system that shares blocks writes no data, so has no wait to overlap.
  const bool shared = target.mayClone && held.status.st_dev == target.device;
  // These checks come before anything is created, and before the held entry is moved from below.
  if (shared || !worthAhead(held.status) || !journalOrders(target, purpose, held.status.st_dev) ||
      !roomToSpare(destinationDirectory, static_cast<std::uint64_t>(held.status.st_size)))
    return nullptr;
  auto begun = std::make_unique<BegunCopy>(
      openHeldSource(std::move(held), sourceDirectory, sourceName, false, LeaseWait::Never),
      destinationDirectory, purpose);
  writeAhead(*begun, target);
  return begun;
} catch (const Failure&) {
  // By now the locals are destroyed, the unnamed file with them. Only Failure is turned into null;
  // other exceptions pass on.
  return nullptr;
}

bool mayTakeOver(const BegunCopy& begun, const struct stat& entry, int destinationDirectory,
                 CopyPurpose purpose) {
  const struct stat& read = begun.source.status;
  // The change time catches a write whose modification time was set back afterwards, as a program
  // can set the one but not the other. The access time is not compared, since reading the source
  // may move it.
  if (purpose != begun.purpose || !sameFile(entry, read) || entry.st_mode != read.st_mode ||
      entry.st_size != read.st_size || !sameTime(entry.st_mtim, read.st_mtim) ||
      !sameTime(entry.st_ctim, read.st_ctim))
    return false;
  struct stat directory {};
  // The same descriptor number is not enough: once closed, it may be reused for another directory,
  // so device and inode must match too.
  return begun.copy.directory() == destinationDirectory &&
         ::fstat(destinationDirectory, &directory) == 0 &&
         directory.st_dev == begun.directoryDevice && directory.st_ino == begun.directoryInode;
}

void tellBegunCopy(const BegunCopy& begun, CopyProgress* progress, const CopyNotice& notice) {
  if (notice)
    for (const std::string& reason : begun.notices) notice(reason);
  // One call stands for all the reports made ahead, with the last numbers. The notices have been
  // told by then, even where the progress stops the copy.
  if (progress && begun.reported && !progress->advanced(begun.bytesCopied, begun.totalBytes))
    throw Failure("Copy: stopped");
}

}  // namespace platform
