#include <gtest/gtest.h>

#include <QComboBox>
#include <QListView>
#include <QTest>

#include <unistd.h>

#include "browse/Browse.h"
#include "support/TestProgram.h"

namespace {

using platform::Drive;
using testing_support::TestProgram;

QListView* dirView(TestProgram& test) {
  return static_cast<QListView*>(test.main().Dir1.widget());
}

int entryOf(const platform::DirectoryList& list, const platform::Text& path) {
  for (int index = 0; index < list.entryCount(); ++index)
    if (list.entryPath(index) == path) return index;
  return -1;
}

// A double click is a press and release, then a second press that arrives as a double click.
void doubleClickEntry(TestProgram& test, const platform::Text& path) {
  QListView* view = dirView(test);
  const int entry = entryOf(test.main().Dir1, path);
  ASSERT_GE(entry, 0) << path;
  const QPoint where = view->visualRect(view->model()->index(entry, 0)).center();
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, where);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, where);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, where);
}

TEST(FolderBrowsing, FileListFollowsTheDirectoryListOpenedByDoubleClickEnterOrCode) {
  TestProgram test;
  test.dir.createDir("by-click");
  test.dir.createFile("by-click/clicked.txt");
  test.dir.createDir("by-click/by-enter");
  test.dir.createFile("by-click/by-enter/entered.txt");
  test.dir.createDir("by-code");
  test.dir.createFile("by-code/coded.txt");
  test.main().Dir1.setPath(test.dir.path());
  auto& main = test.main();

  QListView* view = dirView(test);
  doubleClickEntry(test, test.dir.pathOf("by-click"));
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("by-click"));
  EXPECT_EQ(main.File1.path(), main.Dir1.path());
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "clicked.txt");

  // Down moves the highlight from the directory's own entry to its first subdirectory only.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("by-click"));
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("by-click/by-enter"));
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "entered.txt");

  main.Dir1.setPath(test.dir.pathOf("by-code"));
  EXPECT_EQ(main.File1.path(), test.dir.pathOf("by-code"));
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "coded.txt");
  EXPECT_TRUE(test.dialogs.asked().empty());
}

TEST(FolderBrowsing, ADirectorySetThatFailsChangesNothing) {
  TestProgram test;
  test.dir.createFile("kept.txt");
  auto& main = test.main();
  main.File1.refresh();
  EXPECT_THROW(main.Dir1.setPath(test.dir.pathOf("missing")), platform::Failure);
  EXPECT_THROW(main.Dir1.setPath(test.dir.pathOf("kept.txt")), platform::Failure);
  EXPECT_EQ(main.Dir1.path(), test.dir.path());
  EXPECT_EQ(main.File1.path(), test.dir.path());
  EXPECT_EQ(main.File1.entryCount(), 1);
}

// The working directory's own drive, a second readable drive, and one that is not ready.
std::vector<Drive> threeDrives(testing_support::TempDir& dir) {
  dir.createDir("stick");
  dir.createFile("stick/photo.jpg");
  return {{dir.path(), dir.path() + " [home]"},
          {dir.pathOf("stick"), dir.pathOf("stick") + " [STICK]"},
          {dir.pathOf("no-medium"), dir.pathOf("no-medium") + " [cdrom]"}};
}

QComboBox* driveCombo(TestProgram& test) {
  return static_cast<QComboBox*>(test.main().Drive1.widget());
}

TEST(DriveChange, StartsOnTheDriveOfTheWorkingDirectory) {
  TestProgram test(threeDrives);
  EXPECT_EQ(test.main().Drive1.currentDrive(), test.dir.path() + " [home]");
  EXPECT_EQ(driveCombo(test)->count(), 3);
  EXPECT_EQ(test.main().Dir1.path(), test.dir.path());
  EXPECT_EQ(test.main().File1.path(), test.dir.path());
}

TEST(DriveChange, PickingAReadableDriveMovesBothListsToItsCurrentDirectory) {
  TestProgram test(threeDrives);
  auto& main = test.main();
  driveCombo(test)->setFocus();
  QTest::keyClick(driveCombo(test), Qt::Key_Down);  // the user picks the next drive
  EXPECT_EQ(main.Drive1.currentDrive(), test.dir.pathOf("stick") + " [STICK]");
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("stick"));
  // The file list follows the path read back from the directory list, never the drive text.
  EXPECT_EQ(main.File1.path(), test.dir.pathOf("stick"));
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "photo.jpg");

  // Back on the home drive, the directory list returns to the working directory.
  QTest::keyClick(driveCombo(test), Qt::Key_Up);
  EXPECT_EQ(main.Dir1.path(), test.dir.path());
  EXPECT_EQ(main.File1.path(), test.dir.path());
  EXPECT_TRUE(test.dialogs.asked().empty());
}

TEST(DriveChange, ADriveThatIsNotReadyLeavesBothListsWhereTheyWereSilently) {
  TestProgram test(threeDrives);
  auto& main = test.main();
  test.dir.createFile("here.txt");
  main.File1.refresh();
  main.Drive1.pick(2);
  EXPECT_EQ(main.Drive1.currentDrive(), test.dir.pathOf("no-medium") + " [cdrom]");
  EXPECT_EQ(main.Dir1.path(), test.dir.path());
  EXPECT_EQ(main.File1.path(), test.dir.path());
  EXPECT_EQ(main.File1.entryCount(), 1);
  EXPECT_TRUE(test.dialogs.asked().empty());

  // Picking it again is no change of drive: nothing runs, so a new file stays unlisted.
  test.dir.createFile("later.txt");
  main.Drive1.pick(2);
  EXPECT_EQ(main.File1.entryCount(), 1);
  // Another drive runs the handler afresh.
  main.Drive1.pick(1);
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("stick"));
}

TEST(DriveChange, TheFileListIsSetFromTheDirectoryListEvenWhenTheDirectoryStaysTheSame) {
  // After a failed pick, going back to the home drive moves the directory list nowhere (it
  // is already there) and raises no change, yet the file list is read again from it.
  TestProgram test(threeDrives);
  auto& main = test.main();
  main.Drive1.pick(2);
  test.dir.createFile("new.txt");
  EXPECT_EQ(main.File1.entryCount(), 0);
  main.Drive1.pick(0);
  EXPECT_EQ(main.Dir1.path(), test.dir.path());
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "new.txt");
}

TEST(FolderBrowsing, ADirectoryNamedLikeADrivesTextOpensAsTheDirectory) {
  // Beside a drive mounted at "usb", whose text "<dir>/usb [tmpfs]" is also a path.
  TestProgram test([](testing_support::TempDir& dir) {
    dir.createDir("usb");
    dir.createFile("usb/on-the-drive.txt");
    dir.createDir("usb [tmpfs]");
    dir.createFile("usb [tmpfs]/in-the-directory.txt");
    return std::vector<Drive>{{dir.path(), dir.path() + " [home]"},
                              {dir.pathOf("usb"), dir.pathOf("usb") + " [tmpfs]"}};
  });
  auto& main = test.main();
  doubleClickEntry(test, test.dir.pathOf("usb [tmpfs]"));
  EXPECT_EQ(main.Dir1.path(), test.dir.pathOf("usb [tmpfs]"));
  EXPECT_EQ(main.Dir1.driveRoot(), test.dir.path());
  ASSERT_EQ(main.File1.entryCount(), 1);
  EXPECT_EQ(main.File1.entryText(0), "in-the-directory.txt");
}

TEST(DirectoryChange, AFailureIsShownInAMessageAndLeavesNoForeignNamesListed) {
  // A directory that vanishes between the directory list's read and the file list's read.
  TestProgram test;
  auto& main = test.main();
  test.dir.createFile("old.txt");
  main.File1.refresh();
  test.dir.createDir("gone");
  main.Dir1.onChange([&] {
    ::rmdir(test.dir.pathOf("gone").c_str());
    browse::mainDir1Change(test.program());
  });
  test.dialogs.answer(platform::kAnswerOk);
  main.Dir1.setPath(test.dir.pathOf("gone"));
  ASSERT_EQ(test.dialogs.asked().size(), 1u);
  EXPECT_EQ(test.dialogs.asked()[0].title, "Tarnwick");
  EXPECT_EQ(test.dialogs.asked()[0].buttons, platform::kButtonsOk);
  EXPECT_FALSE(test.dialogs.asked()[0].prompt.empty());
  // The file list is on the directory list's path, listing nothing from the old one.
  EXPECT_EQ(main.File1.path(), main.Dir1.path());
  EXPECT_EQ(main.File1.entryCount(), 0);
  EXPECT_TRUE(main.File1.currentFileName().empty());
}

}  // namespace
