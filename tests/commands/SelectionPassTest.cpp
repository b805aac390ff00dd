/*
 * Tests how commands build a path, walk a list and check for a current file. The selection and
 * guard tests create real files, refresh File1 so that it lists them, and only then select or set
 * the current entry; the everyEntryPass tests fill a ListBox by hand. Each pass hands names to a
 * callback that records them, and its result tells whether the walk ran to its end.
 */
#include "commands/SelectionPass.h"

#include <gtest/gtest.h>

#include "platform/toolkit/ListBox.h"
#include "platform/toolkit/Window.h"
#include "support/TestProgram.h"

namespace {

using commands::joinPath;
using commands::PassStep;
using platform::Text;
using testing_support::TestProgram;

// The name becomes part of the test's name, so it must be unique within the suite.
struct JoinCase {
  const char* name;
  Text directory;
  Text fileName;
  Text expected;
};

class PathJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PathJoin, JoinsDirectorySeparatorAndNameUnchanged) {
  EXPECT_EQ(joinPath(GetParam().directory, GetParam().fileName), GetParam().expected);
}

// The expected values are plain concatenation: "/" and "a.txt" give "//a.txt", since a separator
// already there is not merged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathJoin,
    testing::Values(JoinCase{"Plain", "/work", "a.txt", "/work/a.txt"},
                    JoinCase{"Root", "/", "a.txt", "//a.txt"},
                    JoinCase{"DirectoryEndingInSeparator", "/work/", "a.txt", "/work//a.txt"},
                    JoinCase{"NameWithSeparator", "/work", "sub/a.txt", "/work/sub/a.txt"},
                    JoinCase{"NameWithBlanks", "/work", "  a b  ", "/work/  a b  "},
                    JoinCase{"NameOfDots", "/work", "..", "/work/.."},
                    JoinCase{"NotUtf8", "/w\xff", "n\xfe\n", "/w\xff/n\xfe\n"},
                    JoinCase{"EmptyName", "/work", "", "/work/"}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// Lists the files, so each index holds the name of that number.
void listNumberedFiles(TestProgram& test, int count) {
  // Indexes match numbers only up to a count of ten: by name, "f10" would sort before "f2".
  for (int i = 0; i < count; ++i) test.dir.createFile("f" + std::to_string(i));
  test.main().File1.refresh();
}

TEST(SelectionPass, VisitsSelectedEntriesInIndexOrderWhateverTheOrderOfSelecting) {
  TestProgram test;
  listNumberedFiles(test, 10);
  test.select({5, 2, 9});
  std::vector<Text> visited;
  const bool completed = commands::selectionPass(test.main().File1, [&](const Text& name) {
    visited.push_back(name);
    return PassStep::Continue;
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(visited, (std::vector<Text>{"f2", "f5", "f9"}));
}

// The action still runs for f5 itself; f9 is selected but not visited, and false reports the early
// end.
TEST(SelectionPass, EndsAtTheEntryWhoseActionEndsTheCommand) {
  TestProgram test;
  listNumberedFiles(test, 10);
  test.select({2, 5, 9});
  std::vector<Text> visited;
  const bool completed = commands::selectionPass(test.main().File1, [&](const Text& name) {
    visited.push_back(name);
    return name == "f5" ? PassStep::EndCommand : PassStep::Continue;
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(visited, (std::vector<Text>{"f2", "f5"}));
}

TEST(SelectionPass, HandsOverTheEntrysExactUntrimmedName) {
  TestProgram test;
  // Both names exist, so a trimmed " a.txt " would name the other file.
  test.dir.createFiles({" a.txt ", "a.txt"});
  test.main().File1.refresh();
  ASSERT_EQ(test.main().File1.entryText(0), " a.txt ");
  test.select({0});
  std::vector<Text> visited;
  commands::selectionPass(test.main().File1, [&](const Text& name) {
    visited.push_back(name);
    return PassStep::Continue;
  });
  EXPECT_EQ(visited, (std::vector<Text>{" a.txt "}));
}

TEST(SelectionPass, ReadsTheEntryCountOnceBeforeTheFirstEntry) {
  TestProgram test;
  listNumberedFiles(test, 3);
  test.select({0});
  platform::FileList& list = test.main().File1;
  std::vector<Text> visited;
  commands::selectionPass(list, [&](const Text& name) {
    visited.push_back(name);
    // The list grows by one and every entry is selected, the new last one too.
    if (name == "f0") {
      // The count of 3 was read before f0, so index 3 is not reached, while f1 and f2, unselected
      // at the start, are visited because the selection is read at each entry.
      test.dir.createFile("f3");
      list.refresh();
      for (int i = 0; i < list.entryCount(); ++i) list.setSelected(i, true);
    }
    return PassStep::Continue;
  });
  EXPECT_EQ(visited, (std::vector<Text>{"f0", "f1", "f2"}));
}

TEST(EveryEntryPass, VisitsEveryEntryAndReadsTheCountOnce) {
  platform::Window window(platform::WindowStyle::Main, "Pass", {0, 0, 3000, 3000});
  platform::ListBox list(window, "List1", {0, 0, 1500, 1500});
  for (const char* name : {" one", "two ", "three"}) list.addEntry(name);
  std::vector<Text> visited;
  std::vector<std::pair<int, int>> places;
  const bool completed =
      commands::everyEntryPass(list, [&](const Text& name, commands::PassPlace place) {
        visited.push_back(name);
        places.emplace_back(place.number, place.count);
        // Each of the three visits appends an entry, so a pass that read the count again would not
        // end; the list finishes with 3 + 3 = 6.
        list.addEntry("added");
        return PassStep::Continue;
      });
  EXPECT_TRUE(completed);
  EXPECT_EQ(visited, (std::vector<Text>{" one", "two ", "three"}));
  EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(list.entryCount(), 6);
}

TEST(EveryEntryPass, VisitsNothingInAnEmptyList) {
  platform::Window window(platform::WindowStyle::Main, "Pass", {0, 0, 3000, 3000});
  platform::ListBox list(window, "List1", {0, 0, 1500, 1500});
  int visits = 0;
  // True means that no action ended the pass, so an empty list counts as completed.
  EXPECT_TRUE(commands::everyEntryPass(list, [&](const Text&) {
    ++visits;
    return PassStep::Continue;
  }));
  EXPECT_EQ(visits, 0);
}

struct GuardCase {
  const char* name;
  std::vector<Text> files;
  int current;  // -1: no current entry
  bool passes;
};

class Guard : public testing::TestWithParam<GuardCase> {};

TEST_P(Guard, PassesOnlyWhileTheFileListHasACurrentFile) {
  TestProgram test;
  test.dir.createFiles(GetParam().files);
  test.main().File1.refresh();
  // With -1 no entry is made current, and the guard must fail even when files are listed. The
  // passing case makes entry 1 current without a call to select it.
  if (GetParam().current >= 0) test.main().File1.setCurrent(GetParam().current);
  EXPECT_EQ(commands::guardPasses(test.main()), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Guard,
    testing::Values(GuardCase{"EmptyDirectory", {}, -1, false},
                    GuardCase{"FilesButNoCurrentEntry", {"a", "b"}, -1, false},
                    GuardCase{"CurrentButUnselectedEntry", {"a", "b"}, 1, true}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

}  // namespace
