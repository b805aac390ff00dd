#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::Text;
using Clock = std::chrono::steady_clock;

bool mountedAt(const Text& path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);)
    if (line.find(" " + path + " ") != std::string::npos) return true;
  return false;
}

// A FUSE mount whose daemon is stopped, as a network file system whose server no longer
// answers: every request to it waits. The daemon is resumed and the mount detached when the
// object goes, and at the latest after the grace period, so a test that hangs on the mount
// goes on and fails instead of hanging for good. Whatever waited on the mount can only have
// ended after that thaw, so a step that ends while the mount is still frozen never waited on
// it, however slow the machine.
class FrozenFuseMount {
 public:
  // The source is a directory in a tmpfs mounted first, which brings the test into a mount
  // namespace of its own, where the FUSE mount stays too.
  FrozenFuseMount(const Text& source, const Text& at, std::chrono::seconds grace) : at_(at) {
    holder_ = faults::Mounted::tmpfs(source, 1 << 20, whyNot_);
    if (!holder_) return;
    if (::access("/usr/bin/bindfs", X_OK) != 0) {
      whyNot_ = "bindfs is not installed";
      return;
    }
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::execl("/usr/bin/bindfs", "bindfs", "-f", source.c_str(), at.c_str(), nullptr);
      ::_exit(127);
    }
    for (int wait = 0; wait < 500 && !mountedAt(at); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!mountedAt(at)) {
      whyNot_ = "bindfs did not mount";
      return;
    }
    ::kill(daemon_, SIGSTOP);
    watchdog_ = std::thread([this, grace] {
      const auto until = Clock::now() + grace;
      while (!done_ && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      thawed_ = true;
      ::kill(daemon_, SIGCONT);
    });
  }
  ~FrozenFuseMount() {
    done_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGCONT);
      ::umount2(at_.c_str(), MNT_DETACH);
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  bool frozen() const { return whyNot_.empty(); }
  bool stillFrozen() const { return !thawed_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  Text at_;
  std::unique_ptr<faults::Mounted> holder_;
  std::string whyNot_;
  pid_t daemon_ = -1;
  std::atomic<bool> done_{false};
  std::atomic<bool> thawed_{false};
  std::thread watchdog_;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(FrozenMount, StartOpeningDirectoriesAndTheDriveListNeverWaitOnIt) {
  testing_support::TempDir outside;
  outside.createDir("shared");
  outside.createDir("frozen");
  // Far longer than any of the steps takes on the slowest machine, shorter than the test's
  // time-out.
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"),
                        std::chrono::seconds(60));
  if (!mount.frozen()) GTEST_SKIP() << "no stopped FUSE mount: " << mount.whyNot();

  auto started = Clock::now();
  testing_support::TestProgram test;
  ASSERT_TRUE(mount.stillFrozen()) << "start waited on the mount";
  std::printf("start: %.3f s\n", secondsSince(started));

  test.dir.createDir("elsewhere");
  started = Clock::now();
  test.openDirectory(test.dir.pathOf("elsewhere"));
  test.openDirectory(test.dir.path());
  ASSERT_TRUE(mount.stillFrozen()) << "opening directories waited on the mount";
  std::printf("opening directories: %.3f s\n", secondsSince(started));

  auto* combo = static_cast<QComboBox*>(test.main().Drive1.widget());
  started = Clock::now();
  combo->showPopup();
  combo->hidePopup();
  ASSERT_TRUE(mount.stillFrozen()) << "the drive list's drop-down waited on the mount";
  std::printf("the drive list's drop-down: %.3f s\n", secondsSince(started));
  // The stopped mount is one of the user's own FUSE mounts, so it is listed all the same.
  QStringList shown;
  for (int index = 0; index < combo->count(); ++index) shown << combo->itemText(index);
  EXPECT_TRUE(shown.contains(QString::fromStdString(outside.pathOf("frozen") + " [fuse]")))
      << shown.join(", ").toStdString();
}

}  // namespace
