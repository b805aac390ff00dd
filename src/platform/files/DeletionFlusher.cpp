#include "platform/files/DeletionFlusher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform {
namespace {

constexpr std::chrono::milliseconds kGathering{100};

}  // namespace

DeletionFlusher::DeletionFlusher(std::function<void(int)> flush)
    : flush_(flush ? std::move(flush) : [](int directory) { ::fsync(directory); }),
      thread_([this] { run(); }) {}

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
  changed(directory, status.st_dev, status.st_ino);
}

void DeletionFlusher::changed(int directory, dev_t device, ino_t inode) {
  const Identity identity{device, inode};
  const Clock::time_point due = Clock::now() + kGathering;
  // Most deletions of a move fall in a directory that already waits for its flush: they cost
  // no more than the look-up, and only the first of a gathering wakes the thread.
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.contains(identity)) return;
  }
  FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return;
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    first = waiting_.empty();
    waiting_.try_emplace(identity, Waiting{std::move(readable), due});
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
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& entry : waiting_) earliest = std::min(earliest, entry.second.due);
    if (!stopping_ && wake_.wait_until(lock, earliest, [this] { return stopping_; })) continue;
    std::vector<FileDescriptor> flushing;
    const Clock::time_point now = Clock::now();
    for (auto entry = waiting_.begin(); entry != waiting_.end();) {
      if (!stopping_ && entry->second.due > now) {
        ++entry;
        continue;
      }
      flushing.push_back(std::move(entry->second.directory));
      entry = waiting_.erase(entry);
    }
    lock.unlock();
    for (const FileDescriptor& directory : flushing) flush_(directory.get());
    lock.lock();
  }
}

}  // namespace platform
