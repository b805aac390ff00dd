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
  struct stat status {};
  if (::fstat(directory, &status) != 0) return;
  const Identity identity{status.st_dev, status.st_ino};
  // Most deletions of a move fall in a directory that already waits for its flush: they cost
  // no more than the look-up, and only the first of a gathering wakes the thread.
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.count(identity) != 0) return;
  }
  FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return;
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    first = waiting_.empty();
    waiting_.try_emplace(identity, std::move(readable));
  }
  if (first) wake_.notify_one();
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
