#include "platform/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Failure.h"

namespace platform {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// A plain copy for now: it checks for a copy onto itself but writes the destination in place.
void copyFileDurably(const char* sourcePath, const char* destinationPath) {
  FileDescriptor source(::open(sourcePath, O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) failWithErrno("Copy");
  struct stat sourceStat {};
  if (::fstat(source.get(), &sourceStat) != 0) failWithErrno("Copy");
  if (!S_ISREG(sourceStat.st_mode)) throw Failure("Copy: not a regular file");
  struct stat destinationStat {};
  if (::stat(destinationPath, &destinationStat) == 0 &&
      destinationStat.st_dev == sourceStat.st_dev && destinationStat.st_ino == sourceStat.st_ino)
    throw Failure("Copy: source and destination are the same file");
  FileDescriptor destination(::open(destinationPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                    sourceStat.st_mode & 07777));
  if (destination.get() < 0) failWithErrno("Copy");
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0) failWithErrno("Copy");
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(destination.get(), buffer.data() + written, got - written);
      if (put < 0) failWithErrno("Copy");
      written += put;
    }
  }
}

}  // namespace platform
