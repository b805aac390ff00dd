#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"
#include "platform/Failure.h"
#include "platform/files/DirectoryReader.h"
#include "platform/files/OffThread.h"
#include "platform/toolkit/SharedDirectoryRead.h"
#include "support/AnswerTime.h"
#include "support/ChooserSession.h"
#include "support/EnvironmentSetting.h"
#include "support/FirstMainPaint.h"

namespace {

using faults::Text;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool mountedAt(const Text& path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);)
    if (line.find(" " + path + " ") != std::string::npos) return true;
  return false;
}

// A FUSE mount whose daemon is stopped, as a network file system whose server no longer
// answers: every request to it waits, as the kernel keeps no answer of it to give in its
// place. The daemon is resumed and the mount detached when the object goes, and at the latest
// after the grace period, so a test that hangs on the mount goes on and fails instead of
// hanging for good. Whatever waited on the mount can only have ended after that thaw, so a
// step that ends while the mount is still frozen never waited on it, however slow the machine.
class FrozenFuseMount {
 public:
  enum class Freeze { Now, Later };
  // The source is a directory in a tmpfs mounted first, which brings the test into a mount
  // namespace of its own, where the FUSE mount stays too.
  FrozenFuseMount(const Text& source, const Text& at, std::chrono::milliseconds grace,
                  Freeze when = Freeze::Now)
      : at_(at), grace_(grace) {
    holder_ = faults::Mounted::tmpfs(source, 1 << 20, whyNot_);
    if (!holder_) return;
    if (::access("/usr/bin/bindfs", X_OK) != 0) {
      whyNot_ = "bindfs is not installed";
      return;
    }
    daemon_ = ::fork();
    if (daemon_ == 0) {
      // Killed, stopped or not, should the test process die first.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::execl("/usr/bin/bindfs", "bindfs", "-f", "-o", "attr_timeout=0,entry_timeout=0",
              source.c_str(), at.c_str(), nullptr);
      ::_exit(127);
    }
    for (int wait = 0; wait < 500 && !mountedAt(at); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!mountedAt(at)) {
      whyNot_ = "bindfs did not mount";
      return;
    }
    if (when == Freeze::Now) freeze();
  }
  void freeze() {
    ::kill(daemon_, SIGSTOP);
    watchdog_ = std::thread([this] {
      const auto until = Clock::now() + grace_;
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
  std::chrono::milliseconds grace_;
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

// A start directory with a link into the stopped mount, a link to a directory of its own, the
// directory and a file.
Text startWithALinkIntoTheFrozenMount(testing_support::TempDir& dir,
                                      const testing_support::TempDir& outside) {
  const Text start = dir.createDir("start");
  dir.createDir("start/real");
  dir.createFile("start/notes.txt", "notes");
  EXPECT_EQ(::symlink(outside.pathOf("frozen/docs").c_str(), (start + "/into-frozen").c_str()), 0);
  EXPECT_EQ(::symlink("real", (start + "/into-real").c_str()), 0);
  return start;
}

TEST(FrozenMount, StartOpeningDirectoriesAndTheDriveListNeverWaitOnIt) {
  testing_support::TempDir outside;
  const testing_support::HomeDirectory home(outside.path());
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
  // The stopped mount lies inside the user's home, so it is listed all the same.
  QStringList shown;
  for (int index = 0; index < combo->count(); ++index) shown << combo->itemText(index);
  EXPECT_TRUE(shown.contains(QString::fromStdString(outside.pathOf("frozen") + " [fuse]")))
      << shown.join(", ").toStdString();
}

// The start directory holds a link into the stopped mount, a link to a directory of its own
// and a file. The window comes up at once; the link whose target cannot be looked up lists as
// a file, the other link as the directory it points to.
TEST(FrozenMount, ALinkIntoItInTheStartDirectoryListsAsAFileAndHoldsNothingUp) {
  testing_support::TempDir outside;
  outside.createDir("shared");
  outside.createDir("shared/docs");
  outside.createDir("frozen");
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"), 20s);
  if (!mount.frozen()) GTEST_SKIP() << "no stopped FUSE mount: " << mount.whyNot();

  auto started = Clock::now();
  testing_support::TestProgram test(nullptr, [&](testing_support::TempDir& dir) {
    return startWithALinkIntoTheFrozenMount(dir, outside);
  });
  EXPECT_LT(secondsSince(started), 1.0 * faults::answerAllowance())
      << "start, well within the answer time";
  EXPECT_TRUE(mount.stillFrozen());
  EXPECT_THAT(testing_support::mainFileNames(test),
              testing::ElementsAre("into-frozen", "notes.txt"));
  const platform::DirectoryList& dirs = test.main().Dir1;
  std::vector<Text> subdirectories;
  for (int index = 0; index < dirs.entryCount(); ++index)
    subdirectories.push_back(dirs.entryPath(index));
  EXPECT_THAT(subdirectories, testing::IsSupersetOf({test.dir.pathOf("start/into-real"),
                                                     test.dir.pathOf("start/real")}));

  // While its lookup is stuck, the link lists as a file at once.
  started = Clock::now();
  test.openDirectory(test.dir.path());
  test.openDirectory(test.dir.pathOf("start"));
  EXPECT_LT(secondsSince(started), 0.25) << "listing it again, in less than one lookup's wait";
  EXPECT_TRUE(mount.stillFrozen());
  EXPECT_THAT(testing_support::mainFileNames(test), testing::Contains("into-frozen"));
}

// A click on one of the window's buttons that comes in through the window system's queue, as
// the user's own click would.
void clickThroughTheWindowSystem(QWidget& window, const char* button) {
  auto* target = window.findChild<QWidget*>(QString::fromLatin1(button));
  const QPointF at = target->mapTo(&window, target->rect().center());
  const QPointF global = window.mapToGlobal(at);
  QWindow* handle = window.windowHandle();
  using Delivery = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleMouseEvent<Delivery>(handle, at, global, Qt::LeftButton,
                                                     Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<Delivery>(handle, at, global, Qt::NoButton,
                                                     Qt::LeftButton, QEvent::MouseButtonRelease);
}

// The start waits on a link into the stopped mount. The window shows meanwhile with its lists
// still empty; a click that comes in then waits until both lists are in, and acts after. The
// lookup waits longer than the window takes to come up on a slow, busy processor; in its usual
// fraction of a second the lists may be in before the first paint there, as they should.
TEST(FrozenMount, TheWindowShowsWhileTheStartReadWaitsAndNoClickActsBeforeTheListsAreIn) {
  const std::chrono::milliseconds lookup(static_cast<long>(3000 * faults::answerAllowance()));
  const testing_support::LinkLookupTime lookupTime(lookup);
  // The read itself waits out the lookup and must not count as a drive that does not answer.
  const testing_support::AnswerTime answerTime(2 * lookup);
  testing_support::TempDir outside;
  outside.createDir("shared");
  outside.createDir("shared/docs");
  outside.createDir("frozen");
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"), 20s + 2 * lookup);
  if (!mount.frozen()) GTEST_SKIP() << "no stopped FUSE mount: " << mount.whyNot();

  int dirsAtFirstPaint = -1;
  int filesAtFirstPaint = -1;
  const testing_support::FirstMainPaint shown([&](QWidget& window) {
    dirsAtFirstPaint = testing_support::rowsOfList(window, "Dir1");
    filesAtFirstPaint = testing_support::rowsOfList(window, "File1");
    clickThroughTheWindowSystem(window, "btnDONE");
  });
  testing_support::TestProgram test(nullptr, [&](testing_support::TempDir& dir) {
    return startWithALinkIntoTheFrozenMount(dir, outside);
  });
  ASSERT_TRUE(shown.painted()) << "the window shows while the start read waits";
  EXPECT_EQ(dirsAtFirstPaint, 0);
  EXPECT_EQ(filesAtFirstPaint, 0);
  EXPECT_EQ(test.endProgramCalls, 0) << "the click waits for the lists";
  EXPECT_THAT(testing_support::mainFileNames(test),
              testing::ElementsAre("into-frozen", "notes.txt"));
  EXPECT_EQ(test.main().Dir1.entryPath(test.main().Dir1.entryCount() - 1),
            test.dir.pathOf("start/real"));
  // The held click comes in with the window system's next events, which a busy event loop
  // may leave for a later turn than the next.
  EXPECT_TRUE(QTest::qWaitFor([&] { return test.endProgramCalls > 0; }, 5000));
  EXPECT_EQ(test.endProgramCalls, 1) << "the click acts once the lists are in";
  EXPECT_TRUE(mount.stillFrozen());
}

// The directory list hands the files of its read to the file list of the same event; when the
// look that finds the directory unchanged waits on its drive, the event loop turns meanwhile,
// and the files kept for the file list are still there when it goes on.
TEST(FrozenMount, TheFilesOfAReadOutliveATurnOfTheEventLoopWhileTheDirectoryIsLookedAt) {
  testing_support::TempDir outside;
  outside.createDir("shared");
  outside.createDir("frozen");
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"), 300ms,
                        FrozenFuseMount::Freeze::Later);
  if (!mount.frozen()) GTEST_SKIP() << "no FUSE mount to stop: " << mount.whyNot();
  outside.createDir("shared/docs");
  outside.createFile("shared/docs/a.txt");
  outside.createFile("shared/docs/b.txt");
  testing_support::TestProgram test;  // its windows have the event loop turn in waits
  const Text docs = outside.pathOf("frozen/docs");

  platform::keepFilesOfRead(docs, platform::readDirectory(docs));
  mount.freeze();
  const std::shared_ptr<const platform::NameList> files = platform::takeKeptFiles(docs, nullptr);
  EXPECT_FALSE(mount.stillFrozen()) << "the look waited on the mount until it was thawed";
  ASSERT_TRUE(files) << "the directory is unchanged";
  std::vector<std::string> names;
  for (size_t index = 0; index < files->size(); ++index) names.emplace_back((*files)[index]);
  EXPECT_THAT(names, testing::ElementsAre("a.txt", "b.txt"));
}

// Counts the paints of a widget, and asks for one a while into the test's next wait.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  void askForOneAfter(std::chrono::milliseconds after) {
    paints = 0;
    QTimer::singleShot(after, widget_, [this] { widget_->update(); });
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QPointer<QWidget> widget_;
};

using testing_support::AnswerTime;

// Opening a directory of the stopped mount fails as a drive that is not ready: in the answer
// time, with the window painted meanwhile. While that read is stuck, opening it again fails
// at once, and every other directory opens as ever.
TEST(FrozenMount, OpeningItFailsInTheAnswerTimeWhileTheWindowGoesOnPainting) {
  testing_support::TempDir outside;
  outside.createDir("shared");
  outside.createDir("shared/docs");
  outside.createDir("frozen");
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"), 20s);
  if (!mount.frozen()) GTEST_SKIP() << "no stopped FUSE mount: " << mount.whyNot();
  const AnswerTime answerTime(1s);
  testing_support::TestProgram test;
  test.dir.createDir("elsewhere");
  PaintCount paints(test.main().window.widget());

  paints.askForOneAfter(300ms);
  auto started = Clock::now();
  EXPECT_THROW(test.openDirectory(outside.pathOf("frozen/docs")), platform::Failure);
  EXPECT_GT(secondsSince(started), 0.9);
  EXPECT_LT(secondsSince(started), 3.0);
  EXPECT_GE(paints.paints, 1) << "painted while it waited";
  EXPECT_EQ(test.main().Dir1.path(), test.dir.path()) << "the list stays where it was";

  started = Clock::now();
  EXPECT_THROW(test.openDirectory(outside.pathOf("frozen/docs")), platform::Failure);
  test.openDirectory(test.dir.pathOf("elsewhere"));
  EXPECT_LT(secondsSince(started), 0.5) << "well within the answer time";
  EXPECT_EQ(test.main().Dir1.path(), test.dir.pathOf("elsewhere"));
  EXPECT_TRUE(mount.stillFrozen());
}

// A copy of a link into the stopped mount: the transfer fails in the answer time and the
// chooser stays open; pressed again, the progress window comes up and Stop ends it at once.
TEST(FrozenMount, ACopyOutOfItFailsInTheAnswerTimeAndStopEndsItSooner) {
  testing_support::TempDir outside;
  outside.createDir("shared");
  testing_support::writeFile(outside.pathOf("shared/report.txt"), "report");
  outside.createDir("frozen");
  FrozenFuseMount mount(outside.pathOf("shared"), outside.pathOf("frozen"), 30s);
  if (!mount.frozen()) GTEST_SKIP() << "no stopped FUSE mount: " << mount.whyNot();
  const AnswerTime answerTime(4s);
  testing_support::TestProgram test;
  test.program().services().progressTiming = {200ms, 40ms};
  test.dir.createDir("src");
  test.dir.createDir("dst");
  ASSERT_EQ(::symlink(outside.pathOf("frozen/report.txt").c_str(),
                      test.dir.pathOf("src/report.txt").c_str()),
            0);

  auto started = Clock::now();
  faults::showAndSelect(test, test.dir.pathOf("src"), {"report.txt"});
  faults::TransferEnd end = faults::transferThroughChooser(test, "btnCOPY", test.dir.pathOf("dst"));
  EXPECT_TRUE(end.chooserStillOpen);
  EXPECT_GT(secondsSince(started), 3.9);
  EXPECT_LT(secondsSince(started), 7.0);

  double stopPressedAt = -1;
  QTimer pressStop;
  QObject::connect(&pressStop, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == "frmPROGRESS" && window->isVisible() && stopPressedAt < 0) {
        stopPressedAt = secondsSince(started);
        QTest::mouseClick(window->findChild<QPushButton*>("btnSTOP"), Qt::LeftButton);
      }
  });
  pressStop.start(20);
  started = Clock::now();
  end = faults::transferThroughChooser(test, "btnCOPY", test.dir.pathOf("dst"));
  EXPECT_TRUE(end.chooserStillOpen);
  ASSERT_GT(stopPressedAt, 0) << "the progress window came up";
  EXPECT_LT(secondsSince(started) - stopPressedAt, 1.8) << "Stop ended it";
  EXPECT_LT(secondsSince(started), 3.9) << "before the answer time ran out";
  EXPECT_TRUE(mount.stillFrozen());
  EXPECT_TRUE(test.dir.list("dst").empty());
}

}  // namespace
