// Renames raced by another process on the file systems that have neither a no-replace rename
// nor hard links (exFAT and FAT behind FUSE): a file the other process makes at the new name
// at any moment of the rename is never replaced.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/FileRename.h"
#include "support/TempDir.h"

namespace {

using filesystems::Kind;
using filesystems::Text;
using filesystems::Volume;

constexpr int kRuns = 400;
constexpr const char* kRacerContent = "the other process's";

// A second process that, told a delay in microseconds, says it is running, waits that long and
// then makes the new name with an exclusive create, and answers whether it made it. The rename
// starts only once the other process runs: on a busy machine its waking up alone can take
// longer than a rename, and every delay would then land after it.
class Racer {
 public:
  Racer(int directory, const char* name) {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    running_ = new (shared) std::atomic<long>(0);
    int toRacer[2], fromRacer[2];
    if (::pipe(toRacer) != 0 || ::pipe(fromRacer) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toRacer[1]);
      ::close(fromRacer[0]);
      long delay = 0;
      while (::read(toRacer[0], &delay, sizeof delay) == sizeof delay) {
        running_->fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay);
        while (std::chrono::steady_clock::now() < until) {
        }
        const int fd = ::openat(directory, name, O_CREAT | O_EXCL | O_WRONLY, 0644);
        const char made = fd >= 0;
        if (fd >= 0) {
          const ssize_t written = ::write(fd, kRacerContent, std::strlen(kRacerContent));
          ::close(fd);
          if (written < 0) ::_exit(1);
        }
        if (::write(fromRacer[1], &made, 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(toRacer[0]);
    ::close(fromRacer[1]);
    to_ = toRacer[1];
    from_ = fromRacer[0];
  }
  ~Racer() {
    ::close(to_);
    ::close(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (running_) ::munmap(running_, sizeof(std::atomic<long>));
  }
  bool started() const { return pid_ > 0; }
  // Returns once the other process has the delay and is counting it down.
  void go(long delayMicroseconds) {
    ASSERT_EQ(::write(to_, &delayMicroseconds, sizeof delayMicroseconds),
              static_cast<ssize_t>(sizeof delayMicroseconds));
    ++goes_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running_->load() < goes_)
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the other process does not run";
  }
  bool madeTheName() {
    char made = 0;
    EXPECT_EQ(::read(from_, &made, 1), 1);
    return made != 0;
  }

 private:
  pid_t pid_ = -1;
  std::atomic<long>* running_ = nullptr;
  long goes_ = 0;
  int to_ = -1;
  int from_ = -1;
};

class RenameRace : public testing::TestWithParam<Kind> {};

TEST_P(RenameRace, AFileAnotherProcessMakesAtTheNewNameIsNeverReplaced) {
  testing_support::TempDir work;
  std::string whyNot;
  const std::unique_ptr<Volume> volume = Volume::make(GetParam(), work.path(), whyNot);
  if (!volume) GTEST_SKIP() << "no " << filesystems::nameOf(GetParam()) << ": " << whyNot;
  const int directory = ::open(volume->root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const Text oldPath = volume->pathOf("old"), newPath = volume->pathOf("new");

  // The delays start from the time a rename takes here. How long one takes beside the other
  // process depends on what else the machine runs, so they follow what happens: longer after
  // the other process came first, shorter after it came too late. They gather where the two
  // meet, and the other process lands before, during and after the rename.
  testing_support::writeFile(oldPath, "mine");
  const auto start = std::chrono::steady_clock::now();
  platform::renameFileAt(directory, "old", directory, "new");
  double meetingDelay = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
  ASSERT_EQ(::unlink(newPath.c_str()), 0);
  std::mt19937 random(20261220);

  Racer racer(directory, "new");
  ASSERT_TRUE(racer.started());
  int replaced = 0, racerFirst = 0, failedOtherwise = 0;
  for (int run = 0; run < kRuns; ++run) {
    testing_support::writeFile(oldPath, "mine");
    racer.go(std::uniform_int_distribution<long>(static_cast<long>(meetingDelay / 2),
                                                 static_cast<long>(meetingDelay * 3 / 2))(random));
    bool renamed = true;
    try {
      platform::renameFileAt(directory, "old", directory, "new");
    } catch (const platform::Failure&) {
      renamed = false;
    }
    const bool racerMade = racer.madeTheName();
    const std::string standing = testing_support::readFile(newPath);
    if (racerMade && standing != kRacerContent) ++replaced;
    if (racerMade) ++racerFirst;
    meetingDelay = std::max(1.0, racerMade ? meetingDelay * 1.1 : meetingDelay / 1.1);
    if (!renamed && !racerMade) ++failedOtherwise;
    if (!renamed) {
      EXPECT_EQ(testing_support::readFile(oldPath), "mine") << "run " << run;
    }
    ::unlink(oldPath.c_str());
    ::unlink(newPath.c_str());
  }
  ::close(directory);
  std::printf("%s: %d runs, the other process first in %d, replaced %d\n",
              filesystems::nameOf(GetParam()), kRuns, racerFirst, replaced);
  EXPECT_EQ(replaced, 0) << "files of the other process replaced";
  EXPECT_EQ(failedOtherwise, 0) << "renames that failed with the new name free";
  EXPECT_GT(racerFirst, 0) << "the other process never took the name first: no race was run";
}

INSTANTIATE_TEST_SUITE_P(WithoutNoReplaceRename, RenameRace,
                         testing::Values(Kind::Exfat, Kind::Fat),
                         [](const auto& info) { return filesystems::nameOf(info.param); });

}  // namespace
