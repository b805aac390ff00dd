/*
 * Checks the main window against its design and its behaviour under keys and clicks. One test
 * times a start on a large directory by noting when the window is first painted and when the lists
 * are complete. The others take a started TestProgram, compare places, texts and window flags with
 * the design, or send keys and clicks to the controls and count how often the program was asked to
 * end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>

#include "support/AnswerTime.h"
#include "support/ControlDesign.h"
#include "support/FirstMainPaint.h"
#include "support/TestProgram.h"

namespace {

using testing_support::ControlDesign;
using testing_support::TestProgram;

// Twips from the design, 15 to the pixel.
const ControlDesign kMainControls[] = {
    {"Drive1", "", 120, 120, 2895, 315},
    {"Dir1", "", 120, 600, 2895, 1830},
    {"File1", "", 3120, 120, 2535, 2595},
    {"btnCOPY", "Copy", 5760, 360, 1095, 495},
    {"btnMOVE", "Move", 5760, 960, 1095, 495},
    {"btnRENAME", "Re-Name", 5760, 1560, 1095, 495},
    {"btnDELETE", "Delete", 5760, 2160, 1095, 495},
    {"btnABOUT", "About", 240, 2520, 1215, 375},
    {"btnDONE", "Done", 1680, 2520, 1215, 375},
};

// Gives null for a name the window does not have.
QWidget* control(TestProgram& test, const char* name) {
  return test.main().window.widget()->findChild<QWidget*>(QString::fromLatin1(name));
}

using Clock = std::chrono::steady_clock;

// A start directory too large to read whole before the window is up shows the window first,
// its lists still empty, and its read goes on at that paint: both lists come in complete soon
// after it, not once the read's longest wait for the window is out. That wait is lengthened
// here so that a busy processor's delays cannot pass for it.
TEST(MainWindow, ALargeStartDirectoryShowsTheWindowFirstAndItsListsSoonAfter) {
  using namespace std::chrono_literals;
  constexpr int kFiles = 9000;  // past the read's first stretch
  constexpr auto kWindowWait = 5s;
  // Both times are set before the TestProgram is built, since the start and its read run inside
  // that constructor. The answer time is 4 * 5 = 20 s, well beyond the window wait.
  const testing_support::AnswerTime answerTime(4 * kWindowWait);
  const testing_support::WindowWaitTime windowWait(kWindowWait);
  // Written by the paint callback while the program starts. Left empty, it tells that no paint
  // came; the count starts at -1 so that it cannot be taken for an empty list.
  std::optional<Clock::time_point> paintedAt;
  int filesAtPaint = -1;
  const testing_support::FirstMainPaint paint([&](QWidget& window) {
    paintedAt = Clock::now();
    filesAtPaint = testing_support::rowsOfList(window, "File1");
  });
  Clock::time_point begun;
  // The clock starts after the 9000 files are made, so the time this takes does not count towards
  // the start.
  TestProgram test(nullptr, [&begun](testing_support::TempDir& dir) {
    dir.createDir("start");
    for (int index = 0; index < kFiles; ++index)
      dir.createFile("start/file-" + std::to_string(index));
    begun = Clock::now();
    return dir.pathOf("start");
  });
  const Clock::time_point listsIn = Clock::now();
  ASSERT_TRUE(paintedAt) << "the window was never painted";
  EXPECT_EQ(filesAtPaint, 0) << "the window waited for the whole read";
  EXPECT_EQ(test.main().File1.entryCount(), kFiles);
  const auto paintedAfter =
      std::chrono::duration_cast<std::chrono::milliseconds>(*paintedAt - begun);
  // Past 2.5 s the paint lies too near the 5 s limit for the last check to mean anything, so the
  // test is skipped. With a paint at 1 s, lists in at 2 s pass, while lists that waited for the
  // limit come in after 5 s and fail.
  if (paintedAfter > kWindowWait / 2)
    GTEST_SKIP() << "the window took " << paintedAfter.count()
                 << " ms to its first paint, too slow to tell the read going on at the paint"
                    " from its wait running out";
  EXPECT_LT(listsIn - begun, kWindowWait) << "the read went on only once its wait was out";
}

TEST(MainWindow, ControlsStandAtTheirDesignedPlacesWithTheirTexts) {
  TestProgram test;
  testing_support::expectControlsAsDesigned(test.main().window, kMainControls);
}

TEST(MainWindow, HasItsCaptionFixedClientAreaAndTitleBar) {
  TestProgram test;
  QWidget* window = test.main().window.widget();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
  // Twips again: the client area stands at 73, 101 and measures 464 by 199 pixels. Equal minimum
  // and maximum sizes below keep the user from resizing it.
  EXPECT_EQ(window->geometry(), QRect(1095 / 15, 1515 / 15, 6960 / 15, 2985 / 15));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window->windowType(), Qt::Window);
}

TEST(MainWindow, TabCyclesThroughTheControlsInDesignOrderStartingOnTheDriveList) {
  TestProgram test;
  QWidget* window = test.main().window.widget();
  QApplication::setActiveWindow(window);
  // Focus is told only for an active window, so the test waits for that before it asks which
  // control has it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(QApplication::focusWidget(), control(test, "Drive1"));
  const char* order[] = {"Dir1",      "File1",    "btnCOPY", "btnMOVE", "btnRENAME",
                         "btnDELETE", "btnABOUT", "btnDONE", "Drive1"};
  // Each Tab goes to whatever holds the focus at that moment, so one wrong step shows in the steps
  // after it too. The last name is the first control again, which closes the cycle.
  for (const char* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control(test, next)) << "expected " << next;
  }
}

TEST(MainWindow, EnterClicksOnlyTheFocusedButtonAndEscapeNone) {
  TestProgram test;
  QWidget* window = test.main().window.widget();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(control(test, "Drive1"), Qt::Key_Escape);
  // Enter on the file list would end the program if btnDONE acted as a default button, and Escape
  // above if it acted as a cancel button.
  QTest::keyClick(control(test, "File1"), Qt::Key_Return);
  EXPECT_EQ(test.endProgramCalls, 0);
  control(test, "btnDONE")->setFocus();
  QTest::keyClick(control(test, "btnDONE"), Qt::Key_Escape);
  EXPECT_EQ(test.endProgramCalls, 0);
  QTest::keyClick(control(test, "btnDONE"), Qt::Key_Return);
  EXPECT_EQ(test.endProgramCalls, 1);
}

TEST(MainWindow, DoneEndsTheProgramAtOnceWithFilesSelected) {
  TestProgram test;
  test.dir.createFiles({"a.txt", "b.txt"});
  // The files are made after the program has started, so the list must be read again before rows 0
  // and 1 can be selected.
  test.main().File1.refresh();
  test.select({0, 1});
  QTest::mouseClick(control(test, "btnDONE"), Qt::LeftButton);
  EXPECT_EQ(test.endProgramCalls, 1);
  // Neither a question nor a file operation may come of the selection: the click ends the program
  // and leaves the files alone.
  EXPECT_TRUE(test.dialogs.asked().empty());
  EXPECT_TRUE(test.files.calls().empty());
  EXPECT_TRUE(test.dir.exists("a.txt"));
}

}  // namespace
