// Temporaries left by copies that were killed on file systems that cannot make unnamed files
// (exFAT, FAT and bindfs behind FUSE), and temporary names taken by another user: a later
// copy removes what its writer left once the writer is provably gone, never a temporary still
// being written, and finds a name however many are taken.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "faults/Faults.h"
#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "platform/files/copy/TemporaryFile.h"
#include "support/TempDir.h"

namespace {

using filesystems::Kind;
using filesystems::Text;
using filesystems::Volume;

std::set<Text> temporariesIn(const Text& directory) {
  std::set<Text> names;
  for (const auto& [name, entry] : faults::treeOf(directory))
    if (name.rfind(platform::kTemporaryPrefix, 0) == 0) names.insert(name);
  return names;
}

// Stops in the middle of the copy, once it has told that data is written, and waits there
// for as long as the process lives; or, handing the file on, starts a process that keeps it
// open (as a writer in another PID namespace would hold it) and ends at once. Tells the id of
// the process that holds the file.
class StopsMidway : public platform::CopyProgress {
 public:
  StopsMidway(int told, bool handOn) : told_(told), handOn_(handOn) {}
  bool advanced(std::uint64_t, std::uint64_t) override {
    pid_t holder = ::getpid();
    if (handOn_) holder = ::fork();
    if (holder == 0) {
      while (true) ::pause();
    }
    if (::write(told_, &holder, sizeof holder) != sizeof holder) ::_exit(1);
    if (handOn_) ::_exit(0);
    while (true) ::pause();
  }

 private:
  int told_;
  bool handOn_;
};

// A copy in a process of its own, stopped midway through its file, as a copy that is killed
// or still runs is. Returns the process that holds the unfinished file.
pid_t copyStoppedMidway(const Text& source, const Text& destination, bool handOn = false) {
  int told[2];
  if (::pipe(told) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(told[0]);
    StopsMidway progress(told[1], handOn);
    try {
      platform::PosixFileServices().copyFile(source, destination, &progress);
    } catch (const platform::Failure&) {
    }
    ::_exit(1);
  }
  ::close(told[1]);
  pid_t holder = -1;
  const bool reached = ::read(told[0], &holder, sizeof holder) == sizeof holder;
  ::close(told[0]);
  if (!reached || handOn) ::waitpid(child, nullptr, 0);
  return reached ? holder : -1;
}

// A later copy, as another run of the program makes it.
bool copyInNewProcess(const Text& source, const Text& destination) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      platform::PosixFileServices().copyFile(source, destination);
      ::_exit(0);
    } catch (const platform::Failure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      ::_exit(1);
    }
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Kills the process and returns once it has ended, its files closed and their locks gone,
// whether it is the test's child or a child of one that has already ended.
void end(pid_t process) {
  if (process <= 0) return;
  // Debian 12's C library declares pidfd_open without C linkage, so it is called directly.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
  if (handle < 0)
    ADD_FAILURE() << "cannot wait for process " << process << ": " << std::strerror(errno);
  ::kill(process, SIGKILL);
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(handle);
  }
  ::waitpid(process, nullptr, 0);
}

// Ends the copies it was given when it goes, whether or not the test got that far.
struct Copies {
  std::vector<pid_t> running;
  pid_t started(pid_t process) {
    running.push_back(process);
    return process;
  }
  void endNow(pid_t process) {
    std::erase(running, process);
    end(process);
  }
  ~Copies() {
    for (pid_t process : running) end(process);
  }
};

class StrayTemporary : public testing::TestWithParam<Kind> {};

TEST_P(StrayTemporary, ALaterCopyRemovesWhatAKilledCopyLeftAndNothingStillWritten) {
  testing_support::TempDir work;
  std::string whyNot;
  const std::unique_ptr<Volume> volume = Volume::make(GetParam(), work.path(), whyNot);
  if (!volume) GTEST_SKIP() << "no " << filesystems::nameOf(GetParam()) << ": " << whyNot;
  Copies copies;
  const Text large = work.pathOf("large"), small = work.pathOf("small");
  testing_support::writeFile(large, faults::patternOf("large", size_t{24} << 20));
  testing_support::writeFile(small, "small");
  const Text to = volume->pathOf("to");
  ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);

  const pid_t killed = copyStoppedMidway(large, to + "/killed");
  ASSERT_GT(killed, 0);
  end(killed);
  const std::set<Text> left = temporariesIn(to);
  if (left.empty()) GTEST_SKIP() << filesystems::nameOf(GetParam()) << " makes unnamed files";
  ASSERT_EQ(left.size(), 1u);
  const pid_t writing = copies.started(copyStoppedMidway(large, to + "/writing"));
  ASSERT_GT(writing, 0);
  std::set<Text> stillWritten = temporariesIn(to);
  for (const Text& name : left) stillWritten.erase(name);
  ASSERT_EQ(stillWritten.size(), 1u);

  // Its writer has ended, but the file is still held, locked, by a process it started.
  const pid_t holder = copies.started(copyStoppedMidway(large, to + "/held", true));
  ASSERT_GT(holder, 0);
  std::set<Text> held = temporariesIn(to);
  for (const Text& name : left) held.erase(name);
  ASSERT_EQ(held.size(), 2u);

  EXPECT_TRUE(copyInNewProcess(small, to + "/small"));
  EXPECT_EQ(temporariesIn(to), held) << "the killed copy's goes, the running and the held stay";
  copies.endNow(writing);
  copies.endNow(holder);
  EXPECT_TRUE(copyInNewProcess(small, to + "/again"));
  EXPECT_THAT(temporariesIn(to), testing::IsEmpty());
  EXPECT_EQ(testing_support::readFile(to + "/small"), "small");
  EXPECT_FALSE(testing_support::pathExists(to + "/killed"));
}

INSTANTIATE_TEST_SUITE_P(WithoutUnnamedFiles, StrayTemporary,
                         testing::Values(Kind::Exfat, Kind::Fat, Kind::Bindfs),
                         [](const auto& info) { return filesystems::nameOf(info.param); });

// Another user takes every short temporary name in a shared directory; a move of a symbolic
// link, which is always made under a temporary name, still goes through.
TEST(TakenTemporaryNames, EveryShortNameTakenByAnotherUserLeavesCopiesWorking) {
  testing_support::TempDir work;
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const Text shared = work.createDir("shared"), from = work.createDir("from");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::string whyNot;
  const std::optional<bool> filled = faults::asNobody(
      [&] {
        for (unsigned value = 0; value <= 0xffff; ++value) {
          char name[16];
          std::snprintf(name, sizeof name, "%s%04x", platform::kTemporaryPrefix, value);
          FILE* out = std::fopen((shared + "/" + name).c_str(), "wx");
          if (!out || std::fclose(out) != 0) return false;
        }
        return true;
      },
      whyNot);
  if (!filled) GTEST_SKIP() << whyNot;
  ASSERT_TRUE(*filled);
  ASSERT_EQ(::symlink("target", (from + "/link").c_str()), 0);

  platform::PosixFileServices files;
  EXPECT_NO_THROW(
      files.copyFile(from + "/link", shared + "/link", nullptr, platform::CopyPurpose::Move));

  struct stat link {};
  ASSERT_EQ(::lstat((shared + "/link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(temporariesIn(shared).size(), 0x10000u) << "the other user's names stay as they are";
}

}  // namespace
