#include "platform/files/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
// Small enough that progress is told several times a second, large enough to cost nothing.
constexpr size_t kKernelCopyStretch = size_t{8} << 20;
constexpr size_t kBufferSize = size_t{1} << 20;
constexpr int kUniqueNameAttempts = 100;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string uniqueTemporaryName() {
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    failWithErrno(kContext);
  std::string name = ".tarnwick-copy-";
  for (unsigned char byte : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  return name;
}

// Runs the attempt under fresh unique names until one is free; the attempt returns false
// when the name it was given is taken.
template <typename Attempt>
std::string underUniqueName(Attempt attempt) {
  for (int tries = 0; tries < kUniqueNameAttempts; ++tries) {
    std::string name = uniqueTemporaryName();
    if (attempt(name)) return name;
  }
  throw Failure("Copy: no free temporary name");
}

// The new copy while it is being written. It has no name where the file system can make
// such a file, otherwise a unique hidden one; unless it is put in place, nothing of it stays.
class TemporaryFile {
 public:
  explicit TemporaryFile(int directory) : directory_(directory) {
    file_.reset(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file_.get() >= 0) return;
    name_ = underUniqueName([this](const std::string& name) {
      file_.reset(
          ::openat(directory_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      if (file_.get() >= 0) return true;
      if (errno != EEXIST) failWithErrno(kContext);
      return false;
    });
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
  }

  int fd() const { return file_.get(); }

  // Puts the finished file at the name in one step, replacing whatever stood there. An
  // unnamed file goes straight to a free final name, so no temporary name is ever left.
  void putInPlace(const std::string& finalName) {
    if (name_.empty()) {
      if (linkUnnamed(finalName)) return;
      name_ = underUniqueName([this](const std::string& name) { return linkUnnamed(name); });
    }
    if (::renameat(directory_, name_.c_str(), directory_, finalName.c_str()) != 0)
      failWithErrno(kContext);
    name_.clear();
  }

 private:
  bool linkUnnamed(const std::string& name) {
    if (::linkat(file_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the capability AT_EMPTY_PATH asks for, the file's /proc entry links it.
    const std::string procPath = "/proc/self/fd/" + std::to_string(file_.get());
    if (::linkat(AT_FDCWD, procPath.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno == EEXIST) return false;
    failWithErrno(kContext);
  }

  int directory_;
  FileDescriptor file_;
  std::string name_;
};

// Starts the disk writes of each stretch as soon as it is copied, and waits for those of the
// stretch before it, so the copy never holds more than two stretches unwritten: the closing
// flush is then short, and the progress told is close to what is on the disk.
class WriteBehind {
 public:
  explicit WriteBehind(int file) : file_(file) {}
  void reached(std::uint64_t end) {
    if (end - started_ < kKernelCopyStretch) return;
    const auto offset = [](std::uint64_t at) {
      return static_cast<off64_t>(at);
    };
    ::sync_file_range(file_, offset(started_), offset(end - started_), SYNC_FILE_RANGE_WRITE);
    if (waited_ < started_)
      ::sync_file_range(
          file_, offset(waited_), offset(started_ - waited_),
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    waited_ = started_;
    started_ = end;
  }

 private:
  int file_;
  std::uint64_t started_ = 0;
  std::uint64_t waited_ = 0;
};

class ProgressReport {
 public:
  ProgressReport(CopyProgress* progress, std::uint64_t total, int destination)
      : progress_(progress), total_(total), writeBehind_(destination) {}
  void add(std::uint64_t bytes) {
    copied_ += bytes;
    writeBehind_.reached(copied_);
    if (progress_ && !progress_->advanced(copied_, total_)) throw Failure("Copy: stopped");
  }

 private:
  CopyProgress* progress_;
  std::uint64_t total_;
  std::uint64_t copied_ = 0;
  WriteBehind writeBehind_;
};

bool kernelCopyUnavailable(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF || error == EPERM;
}

// Copies in the kernel for as long as it offers to; stops where it does not, with both
// file offsets at the point reached.
void copyInKernel(int source, int destination, ProgressReport& report) {
  for (;;) {
    const ssize_t copied =
        ::copy_file_range(source, nullptr, destination, nullptr, kKernelCopyStretch, 0);
    if (copied > 0) {
      report.add(static_cast<std::uint64_t>(copied));
      continue;
    }
    if (copied == 0) return;
    if (errno == EINTR) continue;
    if (kernelCopyUnavailable(errno)) return;
    failWithErrno(kContext);
  }
}

void writeAll(int destination, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(destination, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failWithErrno(kContext);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void copyByReading(int source, int destination, ProgressReport& report) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failWithErrno(kContext);
    }
    if (got == 0) return;
    writeAll(destination, buffer.data(), static_cast<size_t>(got));
    report.add(static_cast<std::uint64_t>(got));
  }
}

// A shared-block clone where the file system has one, else the kernel's copy; plain reads
// and writes finish whatever those leave, up to the source's end.
void copyContents(int source, int destination, std::uint64_t size, CopyProgress* progress) {
  ProgressReport report(progress, size, destination);
  if (::ioctl(destination, FICLONE, source) == 0) {
    report.add(size);
    return;
  }
  copyInKernel(source, destination, report);
  copyByReading(source, destination, report);
}

void keepModeAndTimes(int file, const struct stat& source) {
  if (::fchmod(file, source.st_mode & 07777) != 0) failWithErrno(kContext);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(file, times) != 0) failWithErrno(kContext);
}

}  // namespace

void copyFileAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                const char* destinationName, const CopyOptions&, CopyProgress* progress) {
  // Opened without waiting, so that a named pipe fails the test below instead of blocking
  // until some writer comes.
  FileDescriptor source(::openat(sourceDirectory, sourceName, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) failWithErrno(kContext);
  struct stat sourceStat {};
  if (::fstat(source.get(), &sourceStat) != 0) failWithErrno(kContext);
  if (!S_ISREG(sourceStat.st_mode)) throw Failure("Copy: not a regular file");
  if (::fcntl(source.get(), F_SETFL, 0) != 0) failWithErrno(kContext);

  struct stat standing {};
  if (::fstatat(destinationDirectory, destinationName, &standing, 0) == 0) {
    if (sameFile(standing, sourceStat))
      throw Failure("Copy: source and destination are the same file");
    if (S_ISDIR(standing.st_mode)) throw Failure("Copy: the destination is a directory");
  } else if (errno != ENOENT) {
    failWithErrno(kContext);
  }

  TemporaryFile copy(destinationDirectory);
  copyContents(source.get(), copy.fd(), static_cast<std::uint64_t>(sourceStat.st_size), progress);
  keepModeAndTimes(copy.fd(), sourceStat);
  if (::fsync(copy.fd()) != 0) failWithErrno(kContext);
  copy.putInPlace(destinationName);
  // The file is whole in place; the directory's flush makes its new name last as well.
  FileDescriptor directory(::openat(destinationDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) failWithErrno(kContext);
  if (::fsync(directory.get()) != 0 && errno != EINVAL) failWithErrno(kContext);
}

}  // namespace platform
