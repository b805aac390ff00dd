/*
 * Checks how the directory list turns a path into rows: the chain of directories from the drive's
 * root down, then the subdirectories of the current one. The tests create a real tree, move the
 * list with setPath or openEntry, and compare the view's model, the entry paths and the resulting
 * path. The last test builds the window and both lists by hand around a counting drive source, to
 * show which actions read the drives and that the directory list uses what the drive list read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QListView>

#include "platform/toolkit/DirectoryList.h"
#include "platform/toolkit/DriveList.h"
#include "platform/toolkit/FolderIcons.h"
#include "platform/toolkit/Window.h"
#include "support/TestProgram.h"

namespace {

using testing_support::TestProgram;

struct ShownEntry {
  platform::Text text;
  int indent;
  bool operator==(const ShownEntry&) const = default;
};

// Reads the rows from the view's model rather than from the list's own accessors, so it sees what
// the widget is given to paint. The role Qt::UserRole + 1 carries the indent level.
std::vector<ShownEntry> shown(TestProgram& test) {
  auto* model = static_cast<QListView*>(test.main().Dir1.widget())->model();
  std::vector<ShownEntry> rows;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    rows.push_back({index.data().toString().toStdString(), index.data(Qt::UserRole + 1).toInt()});
  }
  return rows;
}

// The root as the one drive, so the chain starts at "/" wherever the temporary directory lies.
std::vector<platform::Drive> rootDriveOnly(testing_support::TempDir&) {
  return {{"/", "/ [root]"}};
}

TEST(DirectoryList, ShowsTheChainFromRootThenSubdirectoriesSortedWithoutDotDirectories) {
  TestProgram test(rootDriveOnly);
  test.dir.createDir("top/Zeta");
  test.dir.createDir("top/alpha");
  test.dir.createDir("top/.cache");
  test.dir.createDir("elsewhere");
  test.dir.createFile("top/file.txt");
  ::symlink("../elsewhere", test.dir.pathOf("top/beta-link").c_str());
  auto& list = test.main().Dir1;
  list.setPath(test.dir.pathOf("top"));

  const auto rows = shown(test);
  std::vector<platform::Text> chain{"/"};
  // Starts at 1 to skip the leading slash, as "/" is already in the chain. For "/tmp/x", the first
  // pass finds the slash at 4 and adds "tmp", the second finds none and adds "x": substr cuts a
  // count past the end down to what is left.
  for (size_t at = 1; at < test.dir.path().size();) {
    const size_t slash = test.dir.path().find('/', at);
    chain.push_back(test.dir.path().substr(at, slash - at));
    if (slash == platform::Text::npos) break;
    at = slash + 1;
  }
  chain.push_back("top");
  std::vector<ShownEntry> expected;
  // Each directory of the chain is indented by its depth. For "/tmp/x/top" the chain has four
  // entries at levels 0 to 3, so the subdirectories start at row 4 and all have indent 4.
  for (size_t level = 0; level < chain.size(); ++level)
    expected.push_back({chain[level], static_cast<int>(level)});
  const int deeper = static_cast<int>(chain.size());
  // Sorted without regard to case; by plain bytes "Zeta" would come first. The link is listed
  // because its target is a directory, while ".cache" and "file.txt" are left out.
  for (const char* name : {"alpha", "beta-link", "Zeta"}) expected.push_back({name, deeper});
  EXPECT_EQ(rows, expected);
  // The highlight starts on the current directory's own entry.
  EXPECT_EQ(list.highlighted(), deeper - 1);
  EXPECT_EQ(list.entryPath(deeper - 1), test.dir.pathOf("top"));
  // "alpha" is at row deeper, so the link is one further. Its path keeps the link's own name
  // instead of the target's.
  EXPECT_EQ(list.entryPath(deeper + 1), test.dir.pathOf("top/beta-link"));
  EXPECT_EQ(list.entryPath(0), "/");
}

// The chain down to the current directory bears the open folder, its subdirectories the
// closed one, both the program's own pictures.
TEST(DirectoryList, ChainBearsTheOpenFolderAndSubdirectoriesTheClosedOne) {
  TestProgram test(rootDriveOnly);
  test.dir.createDir("top/inner");
  test.main().Dir1.setPath(test.dir.pathOf("top"));
  // Renders an icon to pixels, because two QIcon objects have no comparison of their own; equal
  // images mean the same picture.
  const auto pictureOf = [](const QIcon& icon) {
    return icon.pixmap(16).toImage();
  };
  const QImage open = pictureOf(platform::openFolderIcon());
  const QImage closed = pictureOf(platform::closedFolderIcon());
  // If both icons drew alike, the comparison of the rows below would pass whichever one a row
  // bore.
  ASSERT_NE(open, closed);

  auto* model = static_cast<QListView*>(test.main().Dir1.widget())->model();
  const int last = model->rowCount() - 1;
  // "top" has the single subdirectory "inner", so the last row alone is closed and the rows before
  // it are the chain.
  for (int row = 0; row <= last; ++row)
    EXPECT_EQ(pictureOf(model->index(row, 0).data(Qt::DecorationRole).value<QIcon>()),
              row < last ? open : closed)
        << "row " << row;
}

TEST(DirectoryList, SetTakesRelativeAndUntidyPathsAsTheirCleanAbsoluteForm) {
  TestProgram test;
  test.dir.createDir("a/b");
  auto& list = test.main().Dir1;
  const struct {
    const char* given;
    platform::Text expected;
  } cases[] = {
      {"a", test.dir.pathOf("a")},
      {"a/b/..", test.dir.pathOf("a")},
      {"./a//b/", test.dir.pathOf("a/b")},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    // "/" goes in as it stands; the other cases are first joined to the temporary directory, so
    // this loop tests tidying only. A truly relative path is tried after it.
    list.setPath(c.given[0] == '/' ? c.given : test.dir.pathOf(c.given));
    EXPECT_EQ(list.path(), c.expected) << c.given;
  }
  list.setPath(test.dir.path());
  list.setPath("a");
  EXPECT_EQ(list.path(), test.dir.pathOf("a")) << "relative to the working directory";
}

TEST(DirectoryList, ASetToTheSameDirectoryRaisesNoChange) {
  TestProgram test;
  int changes = 0;
  test.main().Dir1.onChange([&] { ++changes; });
  test.main().Dir1.setPath(test.dir.path());
  // Zero holds because the list already stands at the temporary directory. The move to "sub" then
  // shows that the callback is connected and runs once per change.
  EXPECT_EQ(changes, 0);
  test.dir.createDir("sub");
  test.main().Dir1.setPath(test.dir.pathOf("sub"));
  EXPECT_EQ(changes, 1);
}

// Drives that count how often they are read.
class CountedDrives : public platform::DriveSource {
 public:
  std::vector<platform::Drive> drives() override {
    ++reads;
    return mounted;
  }
  std::vector<platform::Drive> mounted;
  int reads = 0;
};

TEST(DirectoryList, OpeningDirectoriesNeverReadsTheDrivesAgain) {
  testing_support::TempDir dir;
  dir.createDir("a/b");
  dir.createDir("stick");
  testing_support::WorkingDirectory here(dir.path());
  CountedDrives drives;
  drives.mounted = {{"/", "/ [root]"}};
  platform::Window window(platform::WindowStyle::Main, "test", {0, 0, 3000, 3000});
  platform::DriveList driveList(window, "Drive1", {0, 0, 2000, 315}, drives);
  platform::DirectoryList list(window, "Dir1", {0, 400, 2000, 2000}, drives);
  list.startAtWorkingDirectory();
  EXPECT_EQ(drives.reads, 1) << "the start reads them once for both lists";

  list.setPath(dir.pathOf("a"));
  // "inner" rows follow the chain, so the last entry is "a/b", the one subdirectory of "a". Entry
  // 0, opened next, is the drive's root.
  list.openEntry(list.entryCount() - 1);
  EXPECT_EQ(list.path(), dir.pathOf("a/b"));
  list.openEntry(0);
  EXPECT_EQ(list.path(), "/");
  EXPECT_EQ(drives.reads, 1);

  // A drive mounted since is read when the drive list opens, and its text is then known.
  drives.mounted.push_back({dir.pathOf("stick"), dir.pathOf("stick") + " [STICK]"});
  // Changing the mounted vector alone tells the lists nothing; opening the popup is what makes the
  // second read.
  window.show();
  static_cast<QComboBox*>(driveList.widget())->showPopup();
  static_cast<QComboBox*>(driveList.widget())->hidePopup();
  EXPECT_EQ(drives.reads, 2);
  // The drive's whole text is given, label included, and must resolve to its root path. The
  // directory list knows that text only through the read the drive list has just made, as the
  // count stays at 2.
  list.setPath(dir.pathOf("stick") + " [STICK]");
  EXPECT_EQ(list.path(), dir.pathOf("stick"));
  EXPECT_EQ(list.driveRoot(), dir.pathOf("stick"));
  EXPECT_EQ(drives.reads, 2);
}

}  // namespace
