#include "platform/files/DeletionFlusher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Deletions in one directory every 10 ms for 0.6 s, as a move makes them; returns the flushes
// heard while they went on, and then, once they have stopped, the flushes heard in all.
std::pair<int, int> flushesOfAMove(bool carried) {
  testing_support::TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::atomic<int> flushes = 0;
  int during = 0;
  {
    platform::DeletionFlusher flusher([&flushes](int) { ++flushes; });
    for (auto end = std::chrono::steady_clock::now() + 600ms;
         std::chrono::steady_clock::now() < end;) {
      flusher.changed(directory, carried);
      std::this_thread::sleep_for(10ms);
    }
    during = flushes;
    std::this_thread::sleep_for(300ms);
  }
  ::close(directory);
  return {during, flushes};
}

TEST(DeletionFlusher, FlushesAWhileAfterTheFirstDeletionWhileDeletionsGoOn) {
  const auto [during, total] = flushesOfAMove(false);
  EXPECT_GE(during, 3);
  EXPECT_GE(total, during);
}

// The next copy's commit carries each such deletion: one flush once they stop is enough.
TEST(DeletionFlusher, FlushesDeletionsTheCopiesCarryOnceTheyStop) {
  const auto [during, total] = flushesOfAMove(true);
  EXPECT_LE(during, 1);
  EXPECT_EQ(total, during + 1);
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
