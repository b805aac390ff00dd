#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files/FileDescriptor.h"

namespace platform {

// Flushes the directories that deletions have changed, on a thread of its own, a tenth of a
// second after the first deletion that waits, so that a power cut after a move leaves only
// the files of its last tenth of a second standing in both places, while the move itself
// waits for none of it. The deletions of that while are flushed together. A directory that cannot
// be opened for the flush is left to the file system's own commit; nothing is lost by it, a file
// may only stand in both places.
class DeletionFlusher {
 public:
  // The flush is fsync; a test may listen in its place.
  explicit DeletionFlusher(std::function<void(int directory)> flush = {});
  ~DeletionFlusher();  // flushes what is still waiting, then stops
  DeletionFlusher(const DeletionFlusher&) = delete;
  DeletionFlusher& operator=(const DeletionFlusher&) = delete;

  // A deletion changed the open directory.
  void changed(int directory);
  // The same for a directory whose device and inode the caller knows.
  void changed(int directory, dev_t device, ino_t inode);

 private:
  void run();

  using Clock = std::chrono::steady_clock;
  using Identity = std::pair<dev_t, ino_t>;
  struct Waiting {
    FileDescriptor directory;
    Clock::time_point due;
  };
  std::function<void(int)> flush_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Identity, Waiting> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
