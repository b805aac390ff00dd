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

struct MoveFlushes {
  int during = 0;  // heard while the deletions went on
  int total = 0;   // heard in all, once they had stopped
};

// Deletions in one directory every 10 ms, as a move makes them, until `lasting` has passed or
// `enough` flushes have been heard, then a pause.
MoveFlushes flushesOfAMove(std::chrono::milliseconds lasting, int enough) {
  testing_support::TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::atomic<int> flushes = 0;
  MoveFlushes heard;
  {
    platform::DeletionFlusher flusher([&flushes](int) { ++flushes; });
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + lasting && flushes < enough) {
      flusher.changed(directory);
      std::this_thread::sleep_for(10ms);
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
  const MoveFlushes heard = flushesOfAMove(20s, 3);
  EXPECT_GE(heard.during, 3);
  EXPECT_GE(heard.total, heard.during);
}

TEST(DeletionFlusher, FlushesWhatStillWaitsWhenItEnds) {
  testing_support::TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::atomic<int> flushes = 0;
  {
    platform::DeletionFlusher flusher([&flushes](int) { ++flushes; });
    flusher.changed(directory);
  }
  ::close(directory);
  EXPECT_EQ(flushes, 1);
}

}  // namespace
