/*
 * Drives the chooser window through Qt's own key and mouse events and through direct calls on its
 * controls, then checks directory paths, focus, file calls and what is left on disk. A test loads
 * the chooser from a fresh TestProgram, and those about keys or clicks also show and activate it.
 * List1 supplies the names to transfer and Dir1 the destination that OK uses. Once a button closes
 * the chooser, test.navigate() gives null, so references and widget pointers taken earlier must
 * not be used after that.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "support/ChooserSession.h"
#include "support/ControlDesign.h"

namespace {

using testing::IsEmpty;
using testing_support::ControlDesign;
using testing_support::controlOf;
using testing_support::TempDir;
using testing_support::TestProgram;
using testing_support::Text;

// Twips from the design, 15 to the pixel.
const ControlDesign kChooserControls[] = {
    {"Drive1", "", 120, 120, 3495, 315},   {"Dir1", "", 120, 480, 3495, 1830},
    {"btnOK", "OK", 240, 2400, 1575, 375}, {"btnCANCEL", "Cancel", 1920, 2400, 1575, 375},
    {"List1", "", 3720, 120, 2535, 2175},
};

// The chooser must be loaded, because navigate() is dereferenced here and is null once the chooser
// has closed.
QWidget* chooserControl(TestProgram& test, const char* name) {
  return controlOf(test.navigate()->window, name);
}

// Loads the chooser and shows it as the hand-off would, minus the modal wait.
chooser::FrmNavigate& showChooser(TestProgram& test, const Text& caption) {
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  navigate.window.setCaption(caption);
  navigate.window.show();
  // QApplication::focusWidget() and the keyboard tests need an active window, so activation is
  // requested and then waited for.
  QApplication::setActiveWindow(navigate.window.widget());
  EXPECT_TRUE(QTest::qWaitForWindowActive(navigate.window.widget()));
  return navigate;
}

TEST(ChooserWindow, LoadsWithItsDesignedWindowAndControls) {
  TestProgram test;
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  QWidget* window = navigate.window.widget();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Form Navigate"));
  // Twips divided by 15 give pixels, here position 173, 108 and size 247 by 188.
  EXPECT_EQ(window->geometry(), QRect(2595 / 15, 1620 / 15, 3705 / 15, 2820 / 15));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), test.main().window.widget()) << "owned: no task-bar entry";
  EXPECT_EQ(window->windowType(), Qt::Dialog);
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  for (Qt::WindowType absent : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
    EXPECT_FALSE(flags.testFlag(absent)) << absent;
  testing_support::expectControlsAsDesigned(navigate.window, kChooserControls);
  EXPECT_EQ(navigate.List1.entryCount(), 0);
  EXPECT_EQ(navigate.Dir1.path(), test.dir.path());
}

TEST(ChooserWindow, OpensOnTheDriveListAndTabSkipsTheHiddenPendingList) {
  TestProgram test;
  showChooser(test, "Copy File(s)...");
  // List1 starts at 3720 / 15 = 248 pixels, just past the 247-pixel width. isVisible() does not
  // report clipping, so this passes only if the list itself is hidden.
  EXPECT_FALSE(chooserControl(test, "List1")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), chooserControl(test, "Drive1"));
  // Each Tab goes to whichever control has the focus, so a step depends on the one before. The
  // last two names prove that the order wraps from btnCANCEL to Drive1 and goes round again.
  for (const char* next : {"Dir1", "btnOK", "btnCANCEL", "Drive1", "Dir1"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chooserControl(test, next)) << "expected " << next;
  }
}

TEST(ChooserWindow, EscapeAndCloseRequestsDoNothing) {
  TestProgram test;
  chooser::FrmNavigate& navigate = showChooser(test, "Copy File(s)...");
  for (const char* name : {"Drive1", "Dir1", "btnOK", "btnCANCEL"}) {
    chooserControl(test, name)->setFocus();
    QTest::keyClick(chooserControl(test, name), Qt::Key_Escape);
  }
  // close() returns false when the widget refuses the close event.
  EXPECT_FALSE(navigate.window.widget()->close());
  ASSERT_EQ(test.navigate(), &navigate);
  EXPECT_TRUE(navigate.window.widget()->isVisible());
  EXPECT_THAT(test.files.calls(), IsEmpty());
}

TEST(ChooserWindow, EnterClicksOnlyTheFocusedButton) {
  TestProgram test;
  test.dir.createDir("sub");
  test.dir.createFile("a.txt");
  test.main().File1.refresh();
  chooser::FrmNavigate& navigate = showChooser(test, "Copy File(s)...");
  // The name is put into List1 by hand, as no hand-off from the main window fills it here.
  navigate.List1.addEntry("a.txt");

  QTest::keyClick(chooserControl(test, "Drive1"), Qt::Key_Return);
  chooserControl(test, "Dir1")->setFocus();
  // One Down reaches "sub", the only subdirectory, from the directory's own entry; the highlight
  // alone does not open it.
  QTest::keyClick(chooserControl(test, "Dir1"), Qt::Key_Down);
  QTest::keyClick(chooserControl(test, "Dir1"), Qt::Key_Return);
  EXPECT_EQ(navigate.Dir1.path(), test.dir.pathOf("sub")) << "Enter opens the directory";
  ASSERT_EQ(test.navigate(), &navigate) << "and clicks no button";
  EXPECT_THAT(test.files.calls(), IsEmpty());

  chooserControl(test, "btnOK")->setFocus();
  QTest::keyClick(chooserControl(test, "btnOK"), Qt::Key_Return);
  EXPECT_EQ(test.navigate(), nullptr);
  // The copy lands in "sub" because Dir1 was moved there above, which ties the destination to
  // Dir1's path.
  EXPECT_TRUE(test.dir.exists("sub/a.txt"));
}

TEST(ChooserWindow, EnterOnCancelClosesItAndTouchesNoFile) {
  TestProgram test;
  test.dir.createFile("a.txt");
  chooser::FrmNavigate& navigate = showChooser(test, "Move File(s)...");
  navigate.List1.addEntry("a.txt");
  // A QPointer turns null when its widget is destroyed, so it can still be tested after the
  // chooser is gone.
  QPointer<QWidget> window = navigate.window.widget();
  chooserControl(test, "btnCANCEL")->setFocus();
  QTest::keyClick(chooserControl(test, "btnCANCEL"), Qt::Key_Return);
  EXPECT_EQ(test.navigate(), nullptr);
  // The widget may outlive the click until the event loop deletes it, but it must already be
  // hidden.
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  TestProgram::settle();
  EXPECT_TRUE(window.isNull()) << "discarded once back in the event loop";
  EXPECT_THAT(test.files.calls(), IsEmpty());
  EXPECT_TRUE(test.dir.exists("a.txt"));
}

// The root, a second drive in a directory of the test's own, and one that is not there.
class ChooserDrive : public testing::Test {
 protected:
  // The working directory lies under "/" and outside "other", so picking OTHER is a real move.
  // "not-mounted" is only named and never created, which makes reading that drive fail.
  TestProgram test{[](TempDir& dir) {
    return std::vector<platform::Drive>{
        {"/", "/ [root]"}, {dir.createDir("other"), "OTHER"}, {dir.pathOf("not-mounted"), "GONE"}};
  }};
  Text other() const { return test.dir.pathOf("other"); }

  int driveIndex(const Text& text) {
    auto* combo = qobject_cast<QComboBox*>(controlOf(test.navigate()->window, "Drive1"));
    // Items are looked up by the drive text stored as their data, so the tests don't depend on the
    // order of the list; an unknown text gives -1.
    return combo->findData(QByteArray::fromStdString(text));
  }
};

TEST_F(ChooserDrive, PickingADriveMovesTheDirectoryListThere) {
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  navigate.Drive1.pick(driveIndex("OTHER"));
  EXPECT_EQ(navigate.Dir1.path(), other());
  EXPECT_EQ(test.main().Dir1.path(), test.dir.path()) << "the main window stays";
}

TEST_F(ChooserDrive, ADriveThatCannotBeReadLeavesTheDirectoryQuietly) {
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  navigate.Drive1.pick(driveIndex("GONE"));
  // The drive list keeps the failed pick while the directory list stays behind, so the two may
  // disagree.
  EXPECT_EQ(navigate.Drive1.currentDrive(), "GONE");
  EXPECT_EQ(navigate.Dir1.path(), test.dir.path());
  EXPECT_THAT(test.dialogs.asked(), IsEmpty());
}

// The second click of a double click on the chooser's last button lands on the main window,
// whose Done lies under OK: for the double-click interval the main window takes no clicks.
TEST(ChooserWindow, ClicksOnTheMainWindowRightAfterTheChooserClosesAreDropped) {
  TestProgram test;
  showChooser(test, "Copy File(s)...");
  QTest::mouseClick(chooserControl(test, "btnCANCEL"), Qt::LeftButton);
  ASSERT_EQ(test.navigate(), nullptr);
  QWidget* done = controlOf(test.main().window, "btnDONE");
  // Nothing may wait between the chooser's closing and these clicks, or the interval could run out
  // first.
  QTest::mouseDClick(done, Qt::LeftButton);
  QTest::mouseClick(done, Qt::LeftButton);
  EXPECT_EQ(test.endProgramCalls, 0) << "a click within the interval reached Done";

  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(done, Qt::LeftButton);
  // A count of exactly one also shows that the earlier clicks were discarded and not held back for
  // later delivery.
  EXPECT_EQ(test.endProgramCalls, 1) << "the main window takes clicks again after the interval";
}

}  // namespace
