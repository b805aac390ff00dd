/*
 * Gives each descriptor one owner: a move hands the number on and leaves -1 behind, so it is
 * closed once.
 */
#pragma once

#include <unistd.h>

namespace platform {

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  void reset(int fd) {
    // Zero is a valid descriptor, so only a negative value means none is held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closing the returned descriptor becomes the caller's duty.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace platform
