/*
 * Fills a temporary directory with groups of names that look alike and checks that the program's
 * lists keep them apart. The table kLookalikes drives both halves: the test creates its names on
 * disk, shownRows collects what the view and the accessibility interface give for each row, keyed
 * by the real name, and expectEachGroupShownApart compares the results group by group. A second
 * test offers drives whose paths hold single Latin-1 bytes, picks one by keyboard and follows the
 * choice into the directory and file lists.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <set>

#include "platform/Lookalikes.h"
#include "support/TestProgram.h"

namespace {

using platform::Drive;
using platform::Text;
using testing_support::TestProgram;

// Each group: names that a plain rendering shows alike.
const std::vector<std::vector<Text>> kLookalikes = {
    {"invoice_exe.txt", "invoice_\xE2\x80\xAEtxt.exe"},
    {"important.doc", "important\xE2\x80\x8B.doc"},
    {"caf\xE9", "caf\xE8"},
    {"caf\xC3\xA9", "cafe\xCC\x81"},
    {"a b",
     "a\xC2\xA0"
     "b"},
    {"key", "key\xEF\xB8\x8F"},
    {"pin", "pin\xF3\xA0\x84\x80"},
    {"x", "x\xCD\x8F"},
    {"memo", "memo\xE1\xA0\x8B"},
    {"report.pdf", "report.pdf "},
    {"paypal", "p\xD0\xB0ypal"},
};

struct Shown {
  QString text;
  QString accessibleName;
};

// What the view shows for each row, and what a screen reader is told about it.
std::map<Text, Shown> shownRows(QListView* view, const std::function<Text(int)>& nameAt) {
  std::map<Text, Shown> rows;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  // An ASSERT cannot be used in a function that returns a value. Without the interface the
  // accessible names stay empty, so the count of distinct spoken names fails later as well.
  EXPECT_NE(list, nullptr);
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    QAccessibleInterface* cell = list ? list->child(row) : nullptr;
    rows[nameAt(row)] = {view->model()->index(row, 0).data().toString(),
                         cell ? cell->text(QAccessible::Name) : QString()};
  }
  return rows;
}

// No character that draws nothing, reorders the text or stands in for bytes it could not read.
bool allVisible(const QString& text) {
  // Works on single UTF-16 units. U+202E and U+200B are format characters and are caught here; the
  // variation selector U+FE0F is a nonspacing mark, so telling "key" from its twin rests on the
  // comparison of the shown texts.
  return std::none_of(text.begin(), text.end(), [](QChar c) {
    return c.category() == QChar::Other_Format || c.category() == QChar::Other_Control ||
           c == QChar::ReplacementCharacter;
  });
}

void expectEachGroupShownApart(const std::map<Text, Shown>& rows) {
  for (const auto& group : kLookalikes) {
    std::set<QString> texts;
    std::set<QString> spoken;
    for (const Text& name : group) {
      // Stops before rows.at() would throw for a name the list does not hold.
      ASSERT_TRUE(rows.count(name)) << name;
      texts.insert(rows.at(name).text);
      spoken.insert(rows.at(name).accessibleName);
      for (const QString& text : {rows.at(name).text, rows.at(name).accessibleName})
        EXPECT_TRUE(allVisible(text)) << name;
    }
    // A set keeps equal texts once, so two names both shown as "caf?" would leave 1 text for a
    // group of 2.
    EXPECT_EQ(texts.size(), group.size()) << group.front();
    EXPECT_EQ(spoken.size(), group.size()) << group.front();
    // Different code points are not enough: the shown texts must not look alike either.
    const std::vector<std::string> utf8 = [&] {
      std::vector<std::string> all;
      for (const QString& text : texts) all.push_back(text.toStdString());
      return all;
    }();
    // The string views point into utf8, which must therefore outlive this call. One false flag is
    // expected for each text.
    EXPECT_EQ(platform::lookalikesAmong(utf8.size(),
                                        [&](size_t at) { return std::string_view(utf8[at]); }),
              std::vector<bool>(utf8.size(), false))
        << group.front();
  }
}

TEST(ShownNames, FileAndDirectoryListsShowAndTellImitatingNamesApart) {
  TestProgram test;
  for (const auto& group : kLookalikes)
    for (const Text& name : group) {
      test.dir.createFile(name);
      test.dir.createDir("dirs/" + name);
    }
  auto& main = test.main();
  main.Dir1.setPath(test.dir.pathOf("dirs"));
  main.File1.setPath(test.dir.path());
  expectEachGroupShownApart(shownRows(static_cast<QListView*>(main.File1.widget()),
                                      [&](int row) { return main.File1.entryText(row); }));
  // The directory list gives whole paths, but the rows must be keyed by the bare names of the
  // table: "key" under dirs/ loses the prefix, and a path outside it stays whole.
  const Text prefix = test.dir.pathOf("dirs/");
  expectEachGroupShownApart(shownRows(static_cast<QListView*>(main.Dir1.widget()), [&](int row) {
    const Text path = main.Dir1.entryPath(row);
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
  }));
  // The names themselves keep their bytes.
  std::set<Text> listed;
  for (int row = 0; row < main.File1.entryCount(); ++row) listed.insert(main.File1.entryText(row));
  std::set<Text> created;
  for (const auto& group : kLookalikes) created.insert(group.begin(), group.end());
  // Compared as sets, so order does not matter, but one extra, missing or altered name fails.
  EXPECT_EQ(listed, created);
}

// Drives mounted at directories whose names are not UTF-8.
std::vector<Drive> driveNamedInLatin1(testing_support::TempDir& dir) {
  dir.createDir("caf\xE9");
  dir.createDir("caf\xE8");
  dir.createFile("caf\xE8/menu.txt");
  // The test relies on this order: row 1 of the combo box is caf\xE8 and row 2 is caf\xE9.
  return {{dir.path(), dir.path() + " [home]"},
          {dir.pathOf("caf\xE8"), dir.pathOf("caf\xE8") + " [ext4]"},
          {dir.pathOf("caf\xE9"), dir.pathOf("caf\xE9") + " [ext4]"}};
}

TEST(ShownNames, ADriveWhoseMountPointIsNotUtf8IsShownApartAndCanBeChosen) {
  TestProgram test(driveNamedInLatin1);
  auto* combo = static_cast<QComboBox*>(test.main().Drive1.widget());
  ASSERT_EQ(combo->count(), 3);
  const QString shown = combo->itemText(1);
  EXPECT_NE(shown, combo->itemText(2));
  // The doubled backslash makes the expected text spell the byte out as four visible characters:
  // backslash, x, E, 8.
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("/caf\\xE8 [ext4]"))) << shown.toStdString();

  combo->setFocus();
  // One step down has to land on row 1, so the box must start at row 0.
  QTest::keyClick(combo, Qt::Key_Down);
  // The choice carries the raw byte, not the spelled-out form the box shows.
  EXPECT_EQ(test.main().Drive1.currentDrive(), test.dir.pathOf("caf\xE8") + " [ext4]");
  EXPECT_EQ(test.main().Dir1.path(), test.dir.pathOf("caf\xE8"));
  ASSERT_EQ(test.main().File1.entryCount(), 1);
  EXPECT_EQ(test.main().File1.entryText(0), "menu.txt");
}

}  // namespace
