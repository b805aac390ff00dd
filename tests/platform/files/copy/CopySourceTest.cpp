#include "platform/files/copy/CopySource.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::TempDir;
using testing_support::Text;

// Watches a path for opens, which a copy must never make of a file that is not regular.
class OpenWatch {
 public:
  explicit OpenWatch(const Text& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenWatch() { ::close(fd_); }
  bool opened() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

TEST(CopySource, OtherKindsOfFileAreRefusedWithoutBeingOpened) {
  TempDir dir;
  dir.createDir("dst");
  ASSERT_EQ(::mkfifo(dir.pathOf("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", dir.pathOf("link to fifo").c_str()), 0);
  std::vector<Text> sources = {"fifo", "link to fifo"};
  // A device node whose driver takes every write: opening it would do no harm, yet counts.
  if (::mknod(dir.pathOf("device").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0)
    sources.push_back("device");
  for (const Text& name : sources) {
    SCOPED_TRACE(name);
    OpenWatch watch(dir.pathOf(name));
    EXPECT_THROW(platform::PosixFileServices().copyFile(dir.pathOf(name), dir.pathOf("dst/x")),
                 platform::Failure);
    EXPECT_FALSE(watch.opened());
    EXPECT_THAT(dir.list("dst"), IsEmpty());
  }
  if (sources.size() < 3) GTEST_SKIP() << "cannot make a device node here (mknod needs root)";
}

// The source is changed at the first progress report, while its copy is on its way.
class ChangeOnFirstReport : public platform::CopyProgress {
 public:
  explicit ChangeOnFirstReport(std::function<void()> change) : change_(std::move(change)) {}
  bool advanced(std::uint64_t, std::uint64_t) override {
    if (change_) std::exchange(change_, nullptr)();
    return true;
  }

 private:
  std::function<void()> change_;
};

TEST(CopySource, ASourceChangedWhileItIsCopiedFailsTheCopyAndLeavesNothing) {
  const std::string original(20 << 20, 'o');
  struct Case {
    const char* what;
    std::function<void(const Text& path)> change;
  };
  const Case cases[] = {
      {"appended to",
       [](const Text& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       }},
      {"written over in place, same size",
       [](const Text& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "new", 3, 100), 3);
         ::close(fd);
       }},
      {"cut short",
       [](const Text& path) {
         ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Text source = dir.createFile("src", original);
    dir.createDir("dst");
    dir.createFile("dst/standing", "old");
    for (const char* name : {"new", "standing"}) {
      ASSERT_EQ(::truncate(source.c_str(), 0), 0);
      testing_support::writeFile(source, original);
      ChangeOnFirstReport change([&] { c.change(source); });
      EXPECT_THROW(
          platform::PosixFileServices().copyFile(source, dir.pathOf(Text("dst/") + name), &change),
          platform::Failure);
    }
    EXPECT_THAT(dir.list("dst"), ElementsAre("standing"));
    EXPECT_EQ(dir.read("dst/standing"), "old");
  }
}

// Holds the copy at its first report until the source has grown since, while the process
// that grows it lives: however quick the copy and however seldom a busy machine lets that
// process run, the source grows under the copy.
class GrowsUnderTheFirstReport : public platform::CopyProgress {
 public:
  GrowsUnderTheFirstReport(Text source, pid_t grower)
      : source_(std::move(source)), grower_(grower) {}
  bool advanced(std::uint64_t, std::uint64_t) override {
    if (std::exchange(reported_, true)) return true;
    const off_t before = sizeOf();
    while (sizeOf() <= before && ::waitpid(grower_, nullptr, WNOHANG) == 0) ::usleep(1000);
    return true;
  }

 private:
  off_t sizeOf() const {
    struct stat status {};
    return ::stat(source_.c_str(), &status) == 0 ? status.st_size : 0;
  }

  Text source_;
  pid_t grower_;
  bool reported_ = false;
};

// Another process appends to the source for as long as it lives: the copy must end, fail
// and leave nothing, however much the source grows.
TEST(CopySource, ASourceAppendedToForEverFailsTheCopy) {
  TempDir dir;
  const Text source = dir.createFile("growing", std::string(4 << 20, 'g'));
  dir.createDir("dst");
  const pid_t appender = ::fork();
  ASSERT_GE(appender, 0);
  if (appender == 0) {
    const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
    const std::string chunk(64 << 10, 'a');
    for (;;)
      if (::write(fd, chunk.data(), chunk.size()) < 0) ::_exit(1);
  }
  // Once it is under way, however long the machine takes to start it, copy while it goes on.
  struct stat status {};
  while (::stat(source.c_str(), &status) == 0 && status.st_size <= off_t{4} << 20 &&
         ::waitpid(appender, nullptr, WNOHANG) == 0)
    ::usleep(1000);
  ASSERT_GT(status.st_size, off_t{4} << 20) << "the appender never wrote";
  GrowsUnderTheFirstReport growing(source, appender);
  EXPECT_THROW(platform::PosixFileServices().copyFile(source, dir.pathOf("dst/copy"), &growing),
               platform::Failure);
  ::kill(appender, SIGKILL);
  ::waitpid(appender, nullptr, 0);
  EXPECT_THAT(dir.list("dst"), IsEmpty());
}

}  // namespace
