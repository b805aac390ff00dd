#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"
#include "platform/files/OffThread.h"
#include "support/AnswerTime.h"

namespace {

using faults::Text;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Another process with a write lease on a file, as a program that keeps a file open for its
// own use takes one: told by the kernel when someone opens the file, it lets go after a while,
// or never. It is killed when the object goes, and by the kernel should the test die first.
class LeaseHolder {
 public:
  LeaseHolder(const Text& path, std::optional<std::chrono::milliseconds> letGoAfter) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    holder_ = ::fork();
    if (holder_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::sigprocmask(SIG_BLOCK, &io, nullptr);
      const int file = ::open(path.c_str(), O_RDONLY);
      const char taken = file >= 0 && ::fcntl(file, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
      (void)!::write(pipe[1], &taken, 1);
      siginfo_t heard;
      if (::sigwaitinfo(&io, &heard) == SIGIO) (void)!::write(pipe[1], "b", 1);
      if (letGoAfter) {
        ::usleep(static_cast<useconds_t>(letGoAfter->count() * 1000));
        ::fcntl(file, F_SETLEASE, F_UNLCK);
      }
      for (;;) ::pause();
    }
    ::close(pipe[1]);
    report_ = pipe[0];
    char taken = 'n';
    if (holder_ > 0 && ::read(report_, &taken, 1) == 1) holding_ = taken == 'y';
  }
  ~LeaseHolder() {
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
  }
  bool holding() const { return holding_; }
  // Whether the kernel told the holder that someone wants the file.
  bool told() const {
    char byte = 0;
    return ::fcntl(report_, F_SETFL, O_NONBLOCK) == 0 && ::read(report_, &byte, 1) == 1 &&
           byte == 'b';
  }

 private:
  pid_t holder_ = -1;
  int report_ = -1;
  bool holding_ = false;
};

using testing_support::AnswerTime;

// Watches for the progress window while a transfer runs, and presses its Stop when asked to.
class ProgressWatch {
 public:
  explicit ProgressWatch(bool pressStop) {
    QObject::connect(&timer_, &QTimer::timeout, [this, pressStop] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != "frmPROGRESS" || !window->isVisible()) continue;
        if (!shownAt) shownAt = secondsSince(started_);
        if (pressStop && !stoppedAt) {
          stoppedAt = secondsSince(started_);
          QTest::mouseClick(window->findChild<QPushButton*>("btnSTOP"), Qt::LeftButton);
        }
      }
    });
    timer_.start(20);
  }
  double sinceStart() const { return secondsSince(started_); }
  std::optional<double> shownAt;
  std::optional<double> stoppedAt;

 private:
  Clock::time_point started_ = Clock::now();
  QTimer timer_;
};

// The destination is a tmpfs, the temporary directory's own or one mounted on it: the copy's
// flushes there wait on no disk, so a shortened answer time bounds the wait for the holder
// alone, not the speed of a disk shared with other work.
class LeasedSource : public testing::Test {
 protected:
  void SetUp() override {
    test.program().services().progressTiming = {200ms, 40ms};
    test.dir.createDir("src");
    test.dir.createDir("dst");
    if (!faults::onTmpfs(test.dir.pathOf("dst"))) {
      std::string whyNot;
      destination = faults::Mounted::tmpfs(test.dir.pathOf("dst"), 1 << 20, whyNot);
      if (!destination) GTEST_SKIP() << "no tmpfs for the destination: " << whyNot;
    }
    testing_support::writeFile(test.dir.pathOf("src/held.txt"), content);
    faults::showAndSelect(test, test.dir.pathOf("src"), {"held.txt"});
  }

  faults::TestProgram test;
  std::unique_ptr<faults::Mounted> destination;
  const std::string content = faults::patternOf("held", 100000);
};

// The holder lets go after longer than a call may go without an answer: the copy waits for
// it, with the progress window up and Stop live, and then lands whole.
TEST_F(LeasedSource, TheCopyWaitsWithStopLiveUntilTheHolderLetsGo) {
  const AnswerTime answerTime(1s);
  LeaseHolder holder(test.dir.pathOf("src/held.txt"), 2s);
  if (!holder.holding()) GTEST_SKIP() << "no lease could be taken on the file";

  ProgressWatch watch(false);
  testing::internal::CaptureStderr();
  const faults::TransferEnd end =
      faults::transferThroughChooser(test, "btnCOPY", test.dir.pathOf("dst"));
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(holder.told());
  EXPECT_FALSE(end.chooserStillOpen) << "the copy succeeded: " << trace;
  EXPECT_GT(watch.sinceStart(), 1.9) << "it waited for the holder";
  ASSERT_TRUE(watch.shownAt) << "the progress window came up while it waited";
  EXPECT_LT(*watch.shownAt, 1.0);
  EXPECT_TRUE(testing_support::readFile(test.dir.pathOf("dst/held.txt")) == content);
}

// The holder never lets go: Stop ends the transfer at once, the file stays only at its source
// and nothing is left in the destination.
TEST_F(LeasedSource, StopEndsTheTransferWhileTheHolderHoldsOn) {
  auto holder = std::make_unique<LeaseHolder>(test.dir.pathOf("src/held.txt"), std::nullopt);
  if (!holder->holding()) GTEST_SKIP() << "no lease could be taken on the file";

  ProgressWatch watch(true);
  const faults::TransferEnd end =
      faults::transferThroughChooser(test, "btnMOVE", test.dir.pathOf("dst"));
  // Before the holder is ended: a process's end may take a while on a busy machine.
  const double endedAt = watch.sinceStart();
  EXPECT_TRUE(holder->told());
  holder.reset();  // so that the source can be read
  EXPECT_TRUE(end.chooserStillOpen) << "the move failed";
  ASSERT_TRUE(watch.stoppedAt) << "the progress window came up";
  EXPECT_LT(endedAt - *watch.stoppedAt, 0.5 * faults::answerAllowance()) << "Stop ended it";
  EXPECT_TRUE(test.dir.list("dst").empty());
  EXPECT_TRUE(testing_support::readFile(test.dir.pathOf("src/held.txt")) == content);
}

}  // namespace
