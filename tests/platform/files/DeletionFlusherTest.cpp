#include "platform/files/DeletionFlusher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

struct MoveFlushes {
  int during = 0;                                      // heard while the deletions went on
  int total = 0;                                       // heard in all, once they had stopped
  std::chrono::steady_clock::duration longestPause{};  // between two deletions
};

// Deletions in one directory every 10 ms, as a move makes them, until `lasting` has passed or
// `enough` flushes have been heard, then a pause.
MoveFlushes flushesOfAMove(bool carried, std::chrono::milliseconds lasting, int enough) {
  testing_support::TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::atomic<int> flushes = 0;
  MoveFlushes heard;
  {
    platform::DeletionFlusher flusher([&flushes](int) { ++flushes; });
    const auto start = std::chrono::steady_clock::now();
    for (auto last = start; last < start + lasting && flushes < enough;) {
      flusher.changed(directory, carried);
      std::this_thread::sleep_for(10ms);
      const auto now = std::chrono::steady_clock::now();
      heard.longestPause = std::max(heard.longestPause, now - last);
      last = now;
    }
    heard.during = flushes;
    std::this_thread::sleep_for(300ms);
  }
  ::close(directory);
  heard.total = flushes;
  return heard;
}

// However busy the machine, the flushes come while the deletions go on.
TEST(DeletionFlusher, FlushesAWhileAfterTheFirstDeletionWhileDeletionsGoOn) {
  const MoveFlushes heard = flushesOfAMove(false, 20s, 3);
  EXPECT_GE(heard.during, 3);
  EXPECT_GE(heard.total, heard.during);
}

// The next copy's commit carries each such deletion: one flush once they stop is enough. A
// pause in the deletions as long as the flusher waits is a stop, so a run in which the machine
// held the deletions up that long tells nothing, and is made again.
TEST(DeletionFlusher, FlushesDeletionsTheCopiesCarryOnceTheyStop) {
  for (int run = 0; run < 5; ++run) {
    const MoveFlushes heard = flushesOfAMove(true, 600ms, 1000);
    if (heard.longestPause >= 80ms) continue;
    EXPECT_LE(heard.during, 1);
    EXPECT_EQ(heard.total, heard.during + 1);
    return;
  }
  GTEST_SKIP() << "the machine held the deletions up for 80 ms or more in each of five runs";
}

TEST(DeletionFlusher, FlushesWhatStillWaitsWhenItEnds) {
  testing_support::TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::atomic<int> flushes = 0;
  {
    platform::DeletionFlusher flusher([&flushes](int) { ++flushes; });
    flusher.changed(directory, true);
  }
  ::close(directory);
  EXPECT_EQ(flushes, 1);
}

}  // namespace
