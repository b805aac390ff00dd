/*
 * Checks the file list against real directories: which names it takes, how it sorts and shows
 * them, and how mouse and keys change its selection and current entry. Several tests work through
 * both sides, sending input to the Qt view and reading the result from the list's own interface.
 * The list keeps a snapshot, so files made or removed on disk appear only after a refresh or a new
 * path. One group of steps covers the names it takes over from the directory list, where the order
 * of events decides whether the disk is read again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAccessible>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "support/TestProgram.h"

namespace {

using testing_support::TestProgram;

std::vector<platform::Text> entries(const platform::FileList& list) {
  std::vector<platform::Text> names;
  for (int index = 0; index < list.entryCount(); ++index) names.push_back(list.entryText(index));
  return names;
}

// Returns the indexes in ascending order, so expected values do not depend on the order of the
// clicks.
std::vector<int> selectedIndexes(const platform::FileList& list) {
  std::vector<int> indexes;
  for (int index = 0; index < list.entryCount(); ++index)
    if (list.selected(index)) indexes.push_back(index);
  return indexes;
}

QListView* fileView(TestProgram& test) {
  return static_cast<QListView*>(test.main().File1.widget());
}

TEST(FileList, ListsFilesOnlyCaseInsensitivelySortedWithExactBytes) {
  TestProgram test;
  // The byte \xe9 followed by a dot is not valid UTF-8. The entry's text must keep it exactly,
  // while the shown text escapes it.
  const platform::Text notUtf8 = "caf\xe9.txt";
  test.dir.createFiles(
      {"beta.txt", "Alpha.txt", "alpha.TXT", ".hidden", " lead.txt", notUtf8, "line\nbreak"});
  test.dir.createDir("Adir");
  test.dir.createDir(".git");
  ::symlink("beta.txt", test.dir.pathOf("link-to-beta").c_str());
  ::symlink("Adir", test.dir.pathOf("link-to-dir").c_str());
  test.main().File1.refresh();
  // The blank sorts first. "Alpha.txt" and "alpha.TXT" are equal without regard to case, and the
  // capital comes first. A link counts as what it points to, so "link-to-beta" is listed and
  // "link-to-dir" is not; names starting with a dot are left out.
  EXPECT_EQ(entries(test.main().File1),
            (std::vector<platform::Text>{" lead.txt", "Alpha.txt", "alpha.TXT", "beta.txt", notUtf8,
                                         "line\nbreak", "link-to-beta"}));
  // The shown text of a name that is not UTF-8 escapes its byte.
  const QModelIndex shown = fileView(test)->model()->index(4, 0);
  EXPECT_EQ(shown.data().toString(), QString::fromUtf8("caf\\xE9.txt"));
}

TEST(FileList, RightAndMiddleClicksLeaveTheSelectionAndTheCurrentEntry) {
  TestProgram test;
  test.dir.createFiles({"a", "b", "c"});
  auto& list = test.main().File1;
  list.refresh();
  QListView* view = fileView(test);
  const auto at = [&](int row) {
    return view->visualRect(view->model()->index(row, 0)).center();
  };
  // The left click selects "a" and makes it current, which gives the other buttons a state to
  // disturb. They are then tried on an unselected row, on the selected one, and with a double
  // click on a third.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(0));
  for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseClick(view->viewport(), button, {}, at(1));
    QTest::mouseClick(view->viewport(), button, {}, at(0));
    QTest::mouseDClick(view->viewport(), button, {}, at(2));
    EXPECT_EQ(selectedIndexes(list), (std::vector<int>{0})) << button;
    EXPECT_EQ(list.currentFileName(), "a") << button;
  }
}

TEST(FileList, ClicksAndSpaceToggleOneEntryWhileArrowsOnlyMoveTheCurrentEntry) {
  TestProgram test;
  // Sorted, the rows are " e", "a", "b", "c", "d". The name with the leading blank is there
  // because Qt's item views search by typed characters, and a space taken as a search would jump
  // to it.
  test.dir.createFiles({"a", "b", "c", "d", " e"});
  auto& list = test.main().File1;
  list.refresh();
  EXPECT_EQ(list.currentFileName(), "");
  QListView* view = fileView(test);
  view->setFocus();
  auto click = [&](int row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 0)).center());
  };
  // Rows 2 and 4 are "b" and "d". Both stay selected because a plain click toggles its own row
  // instead of replacing the selection, and the last one clicked is current.
  click(2);
  click(4);
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{2, 4}));
  EXPECT_EQ(list.currentFileName(), "d");
  click(2);
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{4}));

  // Home goes to row 0, " e", and Down to row 1, "a". Starting from a known end makes the result
  // independent of the earlier clicks.
  QTest::keyClick(view, Qt::Key_Home);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(list.currentFileName(), "a");
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{4}));
  // Space toggles the current entry alone, never the first name beginning with a blank.
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{1, 4}));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{4}));
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(list.currentFileName(), "d");
  EXPECT_EQ(selectedIndexes(list), (std::vector<int>{4}));
}

TEST(FileList, KeepsWhatItReadUntilRefreshedAndRefreshClearsCurrentAndSelection) {
  TestProgram test;
  test.dir.createFiles({"one", "two"});
  auto& list = test.main().File1;
  list.refresh();
  // Index 1 is "two", and after the refresh "two" is at index 1 again. A selection kept either by
  // index or by name would therefore show up in the check at the end.
  test.select({1});
  test.dir.createFile("three");
  ::unlink(test.dir.pathOf("one").c_str());
  EXPECT_EQ(entries(list), (std::vector<platform::Text>{"one", "two"}));
  EXPECT_TRUE(list.selected(1));
  list.refresh();
  EXPECT_EQ(entries(list), (std::vector<platform::Text>{"three", "two"}));
  EXPECT_EQ(selectedIndexes(list), std::vector<int>{});
  EXPECT_EQ(list.currentFileName(), "");
}

// The file list takes its names from the directory list's read of the same directory, but
// only within the event that read it: a refresh, a set in a later event or a set to a
// directory that was replaced meanwhile reads the disk.
TEST(FileList, TakesTheDirectoryListsReadOnlyWhileItStillHolds) {
  TestProgram test;
  test.dir.createDir("box");
  test.dir.createFiles({"box/b", "box/a"});
  test.dir.createDir("box/inner");
  const platform::Text box = test.dir.pathOf("box");
  auto& files = test.main().File1;
  test.openDirectory(box);
  // "inner" is missing here but is the last entry of the directory list: one read of the directory
  // supplies the files to one list and the subdirectories to the other.
  EXPECT_EQ(entries(files), (std::vector<platform::Text>{"a", "b"}));
  EXPECT_EQ(test.main().Dir1.entryPath(test.main().Dir1.entryCount() - 1), box + "/inner");

  test.dir.createFile("box/c");
  // A refresh must go to the disk even within the same event, or "c" would be missing.
  files.refresh();
  EXPECT_EQ(entries(files), (std::vector<platform::Text>{"a", "b", "c"}));

  // A link whose target turns from a file into a directory leaves the directory itself as
  // it was, so only the read's end with its event makes the list see it.
  test.dir.createFile("target");
  // The target is resolved from the link's own directory, so "../target" from inside "box" is the
  // file made in the temporary directory.
  ASSERT_EQ(::symlink("../target", test.dir.pathOf("box/link").c_str()), 0);
  // Leaving and coming back makes the directory list read "box" anew, now with the link still
  // pointing to a file.
  test.openDirectory(test.dir.path());
  test.openDirectory(box);
  EXPECT_EQ(entries(files), (std::vector<platform::Text>{"a", "b", "c", "link"}));
  ASSERT_EQ(::unlink(test.dir.pathOf("target").c_str()), 0);
  test.dir.createDir("target");
  // Lets the pending events run, which ends the validity of the read. The link now leads to a
  // directory, so the fresh read by setPath drops it from the files.
  TestProgram::settle();
  files.setPath(box);
  EXPECT_EQ(entries(files), (std::vector<platform::Text>{"a", "b", "c"}));

  test.openDirectory(test.dir.path());
  test.openDirectory(box);
  // No settle here: the read is still within its event and the path is the same, but another
  // directory now stands there. Taking the old names would list "a", "b" and "c" instead of "new".
  ASSERT_EQ(::rename(box.c_str(), test.dir.pathOf("old").c_str()), 0);
  test.dir.createDir("box");
  test.dir.createFile("box/new");
  files.setPath(box);
  EXPECT_EQ(entries(files), std::vector<platform::Text>{"new"});
}

TEST(FileList, CountsAndIndexesPastSixteenBits) {
  TestProgram test;
  // Above 32,767, the largest signed 16-bit number, so a signed 16-bit count or index would turn
  // negative.
  const int count = 40000;
  for (int index = 0; index < count; ++index) {
    char name[16];
    // Five digits with leading zeros make the sorted order the numeric one, so the last index,
    // 39999, holds "f39999".
    std::snprintf(name, sizeof name, "f%05d", index);
    test.dir.createFile(name);
  }
  auto& list = test.main().File1;
  list.refresh();
  ASSERT_EQ(list.entryCount(), count);
  EXPECT_EQ(list.entryText(count - 1), "f39999");
  list.setSelected(count - 1, true);
  EXPECT_TRUE(list.selected(count - 1));
  // The neighbour stays unselected, so the high index reached its own entry and no other.
  EXPECT_FALSE(list.selected(count - 2));
}

// Whichever name a folder starts with, and however many it holds, a name too long for the
// list is elided in its middle, keeping its extension, inside a row as wide as the list; the
// whole name is the entry's tooltip and its accessible description.
TEST(FileList, ALongNameIsElidedTheSameWayInEveryFolderAndToldWhole) {
  const platform::Text longName =
      "the minutes of the annual general meeting of the allotment society, final.odt";
  const struct {
    const char* name;
    std::vector<platform::Text> others;
  } cases[] = {
      {"a short name first", {"a.txt", "b.txt"}},
      {"a longer name first", {"0 " + longName, "b.txt"}},
      {"a large folder", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProgram test;
    std::vector<platform::Text> names = c.others;
    // An empty list of others stands for the large folder and is filled with "f10000" to "f11999".
    if (names.empty())
      for (int i = 0; i < 2000; ++i) names.push_back("f" + std::to_string(10000 + i));
    test.dir.createFiles(names);
    test.dir.createFile(longName);
    test.main().File1.refresh();
    QListView* view = fileView(test);
    // The window has to be shown and its events processed before the rows have their final
    // geometry, which the checks on width and scrolling read.
    view->window()->show();
    QCoreApplication::processEvents();

    // The row differs between cases: 2 after two other names, 2000 in the large folder. The bound
    // on the count ends the search if the name is not listed.
    int row = 0;
    while (row < test.main().File1.entryCount() && test.main().File1.entryText(row) != longName)
      ++row;
    const QModelIndex index = view->model()->index(row, 0);
    const QRect shownRow = view->visualRect(index);
    EXPECT_LE(shownRow.right(), view->viewport()->width()) << "the row ends inside the list";
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing scrolls sideways";
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    const QString whole = QString::fromStdString(longName);
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), whole);
    // Asks through Qt's accessibility interface, the way a screen reader would, so both the name
    // and the description must be whole even where the painted text is elided.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(list);
    QAccessibleInterface* entry = list->child(row);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(QAccessible::Description), whole);
    EXPECT_EQ(entry->text(QAccessible::Name), whole);
  }
}

}  // namespace
