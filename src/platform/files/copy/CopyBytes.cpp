#include "platform/files/copy/CopyBytes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/OffThread.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");
// The writes are started and waited for a stretch at a time.
constexpr std::uint64_t kStretch = std::uint64_t{8} << 20;
constexpr size_t kBufferSize = size_t{1} << 20;
// Progress is told for every piece this large, often enough on any disk that the window,
// which takes its events as it is told, answers a screen reader without a noticeable wait,
// and large enough that the extra calls cost nothing.
constexpr std::uint64_t kPiece = kBufferSize;
// procfs, sysfs and the like make their files up as they are read, and tell a size of 0 or of a
// page, with no blocks. Such a file is read to its end, up to a limit that none of them comes
// near; one that goes past it is refused rather than copied in part.
constexpr std::uint64_t kUntoldSizeLimit = std::uint64_t{64} << 20;

struct DataStretch {
  std::uint64_t begin;
  std::uint64_t end;
};

[[noreturn]] void sourceChanged() {
  throw Failure("Copy: the source changed while it was copied");
}

// Where the source holds data below `size`, as the file system tells it. A file system that
// cannot tell holes has one stretch, the whole file.
std::vector<DataStretch> dataStretches(int source, std::uint64_t size) {
  std::vector<DataStretch> stretches;
  std::uint64_t at = 0;
  while (at < size) {
    const off_t data = ::lseek(source, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;
      if (at == 0 && (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP))
        return {{0, size}};
      failWithErrno(kContext);
    }
    if (static_cast<std::uint64_t>(data) >= size) break;
    const off_t hole = ::lseek(source, data, SEEK_HOLE);
    if (hole < 0) failWithErrno(kContext);
    const std::uint64_t end = std::min(static_cast<std::uint64_t>(hole), size);
    stretches.push_back({static_cast<std::uint64_t>(data), end});
    at = end;
  }
  return stretches;
}

// Starts the disk writes of each stretch as soon as it is copied, and waits for those that lie
// more than kWritesInFlight behind: the disk always has a queue of writes to merge while the
// copy reads on, yet the closing flush stays short and the progress told stays close to what
// is on the disk. With only the stretch before waited for, a copy from a cold cache kept the
// disk idle between its reads and its writes.
constexpr std::uint64_t kWritesInFlight = std::uint64_t{64} << 20;

// A wait for the disk covers at most this much at a time, each a sign of life: a slow stick
// (1 MB/s) writes it in about a second, while the writes in flight take a minute there.
constexpr std::uint64_t kWaitedAtOnce = kBufferSize;

class WriteBehind {
 public:
  explicit WriteBehind(int file) : file_(file) {}
  void reached(std::uint64_t end) {
    if (end - started_ < kStretch) return;
    start(end);
    if (started_ - waited_ > kWritesInFlight) waitUpTo(started_ - kWritesInFlight);
  }
  // Waits for every write up to the end, so the flush that names the copy finds the data on
  // the disk and does not outlast the answer time on a slow drive.
  void finish(std::uint64_t end) {
    if (end - waited_ <= kWaitedAtOnce) return;  // the flush does that much at once
    start(end);
    waitUpTo(end);
  }

 private:
  static off64_t offset(std::uint64_t at) { return static_cast<off64_t>(at); }
  void start(std::uint64_t end) {
    if (end <= started_) return;
    ::sync_file_range(file_, offset(started_), offset(end - started_), SYNC_FILE_RANGE_WRITE);
    started_ = end;
  }
  void waitUpTo(std::uint64_t end) {
    while (waited_ < end) {
      const std::uint64_t length = std::min(kWaitedAtOnce, end - waited_);
      ::sync_file_range(
          file_, offset(waited_), offset(length),
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      waited_ += length;
      callAlive();
    }
  }

  int file_;
  std::uint64_t started_ = 0;
  std::uint64_t waited_ = 0;
};

class ProgressReport {
 public:
  ProgressReport(CopyProgress* progress, std::uint64_t total, int destination)
      : progress_(progress), total_(total), writeBehind_(destination) {}
  // `bytes` more were copied, ending at `end` in the destination.
  void add(std::uint64_t bytes, std::uint64_t end) {
    copied_ += bytes;
    writeBehind_.reached(end);
    if (progress_ && !progress_->advanced(copied_, total_)) throw Failure("Copy: stopped");
  }
  void finish(std::uint64_t end) { writeBehind_.finish(end); }

 private:
  CopyProgress* progress_;
  std::uint64_t total_;
  std::uint64_t copied_ = 0;
  WriteBehind writeBehind_;
};

// What the kernel refused between the last two file systems a thread copied between. Only
// EXDEV counts: it holds for the pair, while other refusals may be the one file's.
struct KernelRefusals {
  dev_t source = 0;
  dev_t destination = 0;
  bool clone = false;
  bool kernelCopy = false;
};

KernelRefusals& refusalsBetween(dev_t source, dev_t destination) {
  thread_local KernelRefusals last;
  thread_local KernelRefusals unknown;
  if (source == 0 || destination == 0) return unknown = {};
  if (last.source != source || last.destination != destination) last = {source, destination};
  return last;
}

bool kernelCopyUnavailable(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF || error == EPERM;
}

// Copies one piece at the same offset in the kernel, for as long as the kernel offers to;
// returns how much it copied.
std::uint64_t copyPieceInKernel(int source, int destination, std::uint64_t at, std::uint64_t length,
                                KernelRefusals& refused) {
  loff_t from = static_cast<loff_t>(at);
  loff_t to = static_cast<loff_t>(at);
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t copied = ::copy_file_range(source, &from, destination, &to, length - done, 0);
    if (copied > 0) {
      done += static_cast<std::uint64_t>(copied);
      callAlive();
      continue;
    }
    if (copied == 0) sourceChanged();
    if (errno == EINTR) continue;
    if (kernelCopyUnavailable(errno)) {
      refused.kernelCopy = errno == EXDEV;
      break;
    }
    failWithErrno(kContext);
  }
  return done;
}

// Room for one piece, no larger than the file needs and never cleared: every byte written
// from it was read into it first.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::uint64_t fileSize)
      : size_(static_cast<size_t>(std::min<std::uint64_t>(fileSize, kBufferSize))) {}
  char* data() {
    if (!bytes_) bytes_.reset(new char[size_]);
    return bytes_.get();
  }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

void copyPieceByReading(int source, int destination, std::uint64_t at, std::uint64_t length,
                        ReadBuffer& buffer) {
  while (length > 0) {
    const ssize_t got =
        ::pread(source, buffer.data(), std::min<std::uint64_t>(length, buffer.size()),
                static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      failWithErrno(kContext);
    }
    if (got == 0) sourceChanged();
    for (ssize_t written = 0; written < got;) {
      const ssize_t put =
          ::pwrite(destination, buffer.data() + written, static_cast<size_t>(got - written),
                   static_cast<off_t>(at) + written);
      if (put < 0) {
        if (errno == EINTR) continue;
        failWithErrno(kContext);
      }
      written += put;
    }
    at += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
    callAlive();
  }
}

// Gives the copy the source's size where a hole ends it. Some FUSE file systems refuse to set
// a size; there the last byte, a zero, is written instead.
void setSize(int destination, std::uint64_t size) {
  struct stat status {};
  if (::fstat(destination, &status) != 0) failWithErrno(kContext);
  if (static_cast<std::uint64_t>(status.st_size) == size) return;
  if (::ftruncate(destination, static_cast<off_t>(size)) == 0) return;
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) failWithErrno(kContext);
  if (::pwrite(destination, "", 1, static_cast<off_t>(size) - 1) != 1) failWithErrno(kContext);
}

void writeAll(int destination, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(destination, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      failWithErrno(kContext);
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// Reads without waiting: a file that hands out data only as it comes (the kernel's log, a
// trace pipe) has no end to read to, and the copy must not wait for one.
void copyToEnd(int source, int destination, CopyProgress* progress) {
  const int flags = ::fcntl(source, F_GETFL);
  if (flags < 0 || ::fcntl(source, F_SETFL, flags | O_NONBLOCK) != 0) failWithErrno(kContext);
  std::vector<char> buffer(size_t{64} << 10);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) throw Failure("Copy: the file has no end to read to");
      failWithErrno(kContext);
    }
    if (got == 0) return;
    copied += static_cast<std::uint64_t>(got);
    if (copied > kUntoldSizeLimit)
      throw Failure("Copy: the file tells no size and holds more than 64 MiB");
    writeAll(destination, buffer.data(), static_cast<size_t>(got));
    if (progress && !progress->advanced(copied, copied)) throw Failure("Copy: stopped");
  }
}

}  // namespace

bool madeUpAsRead(int source) {
  struct statfs fileSystem {};
  if (::fstatfs(source, &fileSystem) != 0) return false;
  switch (fileSystem.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

void copyBytes(int source, int destination, std::uint64_t size, CopyProgress* progress,
               const CopyBytesOptions& options) {
  if (size == 0 || (options.withoutBlocks && madeUpAsRead(source)))
    return copyToEnd(source, destination, progress);
  const std::vector<DataStretch> stretches =
      options.mayHaveHoles ? dataStretches(source, size) : std::vector<DataStretch>{{0, size}};
  std::uint64_t total = 0;
  for (const DataStretch& stretch : stretches) total += stretch.end - stretch.begin;
  ProgressReport report(progress, total, destination);
  KernelRefusals& refused = refusalsBetween(options.sourceDevice, options.destinationDevice);
  if (options.mayClone && !refused.clone) {
    if (::ioctl(destination, FICLONE, source) == 0) {
      report.add(total, size);
      return;
    }
    refused.clone = errno == EXDEV;
  }
  // Read from start to end: the kernel then reads further ahead, as it does for cp. A file
  // read in one piece gains nothing from it.
  if (total > kPiece) ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool kernelCopies = !refused.kernelCopy;
  ReadBuffer buffer(size);
  for (const DataStretch& stretch : stretches) {
    for (std::uint64_t at = stretch.begin; at < stretch.end;) {
      const std::uint64_t length = std::min(kPiece, stretch.end - at);
      const std::uint64_t inKernel =
          kernelCopies ? copyPieceInKernel(source, destination, at, length, refused) : 0;
      if (inKernel < length) {
        kernelCopies = false;
        copyPieceByReading(source, destination, at + inKernel, length - inKernel, buffer);
      }
      at += length;
      report.add(length, at);
    }
  }
  // Data written up to the end gave the copy its size already.
  if (stretches.empty() || stretches.back().end != size) setSize(destination, size);
  if (!stretches.empty()) report.finish(stretches.back().end);
}

}  // namespace platform
