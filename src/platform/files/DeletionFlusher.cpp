#include "platform/files/DeletionFlusher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace platform {
namespace {

constexpr std::chrono::milliseconds kGathering{100};

}  // namespace

DeletionFlusher::DeletionFlusher() : thread_([this] { run(); }) {}

DeletionFlusher::~DeletionFlusher() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DeletionFlusher::changed(int directory) {
  FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (readable.get() < 0 || ::fstat(readable.get(), &status) != 0) return;
  {
    const std::lock_guard lock(mutex_);
    waiting_.try_emplace({status.st_dev, status.st_ino}, std::move(readable));
  }
  wake_.notify_one();
}

void DeletionFlusher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    // A flush of a directory is a journal commit of its own: gathering the deletions of a
    // while into one keeps a move from paying a second commit for every file.
    wake_.wait_for(lock, kGathering, [this] { return stopping_; });
    std::map<Identity, FileDescriptor> flushing = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    for (const auto& entry : flushing) ::fsync(entry.second.get());
    lock.lock();
  }
}

}  // namespace platform
