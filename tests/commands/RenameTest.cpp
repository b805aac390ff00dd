/*
 * Clicks the rename button under a table of cases and checks each prompt, the rename calls, the
 * resulting files with their contents, and whether the list was refreshed. Answers are queued
 * before the click and used up one per prompt. The command prompts for a file, renames it, and
 * only then goes on to the next, so a cancel or a failure keeps the renames already made. The
 * tests after the table cover the refreshed list, a failure on cue and a second run over a stale
 * list.
 */
#include "commands/Rename.h"

#include <gtest/gtest.h>

#include "commands/CommandCases.h"

namespace {

using namespace command_cases;

// One run of the command. The sizes of answers and prompted agree, while renames can be shorter,
// because a cancelled prompt leads to no call.
struct RenameCase {
  const char* name;
  std::vector<Text> files;
  std::vector<Text> directories;
  std::vector<int> selected;   // in the order the user selects them
  int current;                 // used when nothing is selected; -1: no current entry
  std::vector<Text> answers;   // one per prompt expected, "" cancels
  std::vector<Text> prompted;  // the old names the prompts show, in order
  // Calls attempted, not calls that succeeded: a rename onto a taken name is listed here although
  // the disk stays unchanged.
  std::vector<std::pair<Text, Text>> renames;  // old name, new name, in call order
  // The value is the original name, from which the expected content is built. {"x", "a"} means
  // that the file now called "x" must hold "content of a".
  std::map<Text, Text> disk;  // every file after the command: its path, whose content it holds
  bool refreshed;
};

// In "CancelAtTheSecondKeepsTheFirstRename" the answers "x" and "" produce prompts for "a" and "b"
// but a single call, a to x. The disk then has x with the content of a, while b and c are
// untouched and the list is not refreshed. Confirming the default name, by contrast, still makes a
// call, a to a, and the command carries on.
const RenameCase kRenameCases[] = {
    {"EmptyDirectoryEndsAtTheGuard", {}, {}, {}, -1, {}, {}, {}, {}, false},
    {"NoCurrentEntryEndsAtTheGuard",
     {"a", "b"},
     {},
     {},
     -1,
     {},
     {},
     {},
     {{"a", "a"}, {"b", "b"}},
     false},
    {"NothingSelectedRefreshesWithoutAPrompt",
     {"a", "b"},
     {},
     {},
     0,
     {},
     {},
     {},
     {{"a", "a"}, {"b", "b"}},
     true},
    {"CancelAtTheFirstEndsTheCommand",
     {"a", "b", "c"},
     {},
     {0, 1, 2},
     -1,
     {""},
     {"a"},
     {},
     {{"a", "a"}, {"b", "b"}, {"c", "c"}},
     false},
    {"CancelAtTheSecondKeepsTheFirstRename",
     {"a", "b", "c"},
     {},
     {0, 1, 2},
     -1,
     {"x", ""},
     {"a", "b"},
     {{"a", "x"}},
     {{"x", "a"}, {"b", "b"}, {"c", "c"}},
     false},
    {"AllAnsweredInListOrder",
     {"a", "b", "c", "d", "e"},
     {},
     {3, 0, 2},
     -1,
     {"a2", "c2", "d2"},
     {"a", "c", "d"},
     {{"a", "a2"}, {"c", "c2"}, {"d", "d2"}},
     {{"a2", "a"}, {"b", "b"}, {"c2", "c"}, {"d2", "d"}, {"e", "e"}},
     true},
    {"DefaultConfirmedPassesOverTheFileAndGoesOn",
     {"a", "b"},
     {},
     {0, 1},
     -1,
     {"a", "b2"},
     {"a", "b"},
     {{"a", "a"}, {"b", "b2"}},
     {{"a", "a"}, {"b2", "b"}},
     true},
    {"AnswerKeepsItsBlanks",
     {"a"},
     {},
     {0},
     -1,
     {" b "},
     {"a"},
     {{"a", " b "}},
     {{" b ", "a"}},
     true},
    {"AnswerOfBlanksOnlyIsAName",
     {"a"},
     {},
     {0},
     -1,
     {"   "},
     {"a"},
     {{"a", "   "}},
     {{"   ", "a"}},
     true},
    {"AnswerWithSeparatorMovesTheFile",
     {"a"},
     {"sub"},
     {0},
     -1,
     {"sub/b"},
     {"a"},
     {{"a", "sub/b"}},
     {{"sub/b", "a"}},
     true},
    {"TakenNameFailsAndKeepsBothFiles",
     {"a", "b", "c"},
     {},
     {0, 2},
     -1,
     {"b"},
     {"a"},
     {{"a", "b"}},
     {{"a", "a"}, {"b", "b"}, {"c", "c"}},
     false},
    {"LeadingBlankRenamesOnlyThatFile",
     {" a.txt", "a.txt"},
     {},
     {0},
     -1,
     {"b.txt"},
     {" a.txt"},
     {{" a.txt", "b.txt"}},
     {{"a.txt", "a.txt"}, {"b.txt", " a.txt"}},
     true},
    {"NameNotUtf8",
     {"caf\xe9", "plain"},
     {},
     {0},
     -1,
     {"n\xff"},
     {"caf\xe9"},
     {{"caf\xe9", "n\xff"}},
     {{"n\xff", "caf\xe9"}, {"plain", "plain"}},
     true},
    {"NameWithNewline",
     {"a\nb"},
     {},
     {0},
     -1,
     {"c\nd"},
     {"a\nb"},
     {{"a\nb", "c\nd"}},
     {{"c\nd", "a\nb"}},
     true},
};

void PrintTo(const RenameCase& c, std::ostream* out) {
  *out << c.name;
}

class RenameCommand : public testing::TestWithParam<RenameCase> {};

TEST_P(RenameCommand, RenamesEachSelectedFileRightAfterItsPrompt) {
  const RenameCase& c = GetParam();
  TestProgram test;
  listAndSelect(test, c.files, c.directories, c.selected, c.current);
  for (const Text& answer : c.answers) test.dialogs.answer(answer);
  // Comes after listAndSelect has read the list, so this file can appear there only if the command
  // refreshes.
  addLateFile(test);
  const ListState before = listState(test);

  click(test, "btnRENAME");

  // Fatal on a mismatch, because the loop below indexes the recorded questions by the expected
  // count.
  ASSERT_EQ(test.dialogs.asked().size(), c.prompted.size());
  for (size_t i = 0; i < c.prompted.size(); ++i) {
    const auto& question = test.dialogs.asked()[i];
    EXPECT_EQ(question.kind, testing_support::ScriptedDialogs::Question::Kind::InputBox);
    EXPECT_EQ(question.prompt, "Please enter the new name for " + c.prompted[i]);
    EXPECT_EQ(question.title, "Re-Name File To");
    EXPECT_EQ(question.defaultText, c.prompted[i]);
  }
  std::vector<Text> expectedCalls;
  // Both names are resolved against the test's directory, so the answer "sub/b" is expected as a
  // path inside the subdirectory.
  for (const auto& [oldName, newName] : c.renames)
    expectedCalls.push_back("rename " + test.dir.pathOf(oldName) + " " + test.dir.pathOf(newName));
  EXPECT_EQ(test.files.calls(), expectedCalls);

  std::map<Text, std::string> expectedDisk{{kLateFile, "late"}};
  // Checking contents, not just names, tells the right file renamed from the wrong one: after "
  // a.txt" becomes "b.txt", it must hold the content of " a.txt" and not that of "a.txt".
  for (const auto& [path, original] : c.disk) expectedDisk[path] = contentOf(original);
  EXPECT_EQ(filesOnDisk(test), expectedDisk);

  EXPECT_EQ(listShowsLateFile(test), c.refreshed);
  if (!c.refreshed) {
    // Holds even where an earlier file was already renamed: the list then goes on showing the old
    // name, since a run that is cut short skips the refresh.
    EXPECT_EQ(listState(test), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameCommand, testing::ValuesIn(kRenameCases),
                         [](const testing::TestParamInfo<RenameCase>& info) {
                           return info.param.name;
                         });

TEST(RenameCommand, RefreshedListShowsTheNewNames) {
  TestProgram test;
  listAndSelect(test, {"a", "b", "c"}, {}, {0, 2}, -1);
  test.dialogs.answer("x");
  test.dialogs.answer("y");
  click(test, "btnRENAME");
  // Entries 0 and 2 are a and c; they become x and y, which now sort after the untouched b.
  EXPECT_EQ(listState(test).names, (std::vector<Text>{"b", "x", "y"}));
}

TEST(RenameCommand, FailureOnCueEndsTheCommandBeforeTheNextPrompt) {
  TestProgram test;
  listAndSelect(test, {"a", "b", "c"}, {}, {0, 1, 2}, -1);
  test.dialogs.answer("a2");
  test.dialogs.answer("b2");
  // The first rename goes through and the second fails, so just two prompts appear and "c" is
  // never asked about. The rename to "a2" is not undone.
  test.files.failAtCall(2);
  click(test, "btnRENAME");
  EXPECT_EQ(test.dialogs.asked().size(), 2u);
  EXPECT_TRUE(test.dir.exists("a2"));
  EXPECT_TRUE(test.dir.exists("b"));
  EXPECT_TRUE(test.dir.exists("c"));
  EXPECT_EQ(listState(test).names, (std::vector<Text>{"a", "b", "c"}));
}

TEST(RenameCommand, SecondRunOverAStaleListPromptsForTheOldNameAndFailsThere) {
  TestProgram test;
  listAndSelect(test, {"a", "b", "c"}, {}, {0, 1, 2}, -1);
  test.dialogs.answer("a2");
  // The empty answer cancels at "b", which leaves "a" renamed on the disk but still listed under
  // its old name.
  test.dialogs.answer("");
  click(test, "btnRENAME");
  ASSERT_TRUE(test.dir.exists("a2"));

  test.dialogs.answer("x");
  click(test, "btnRENAME");

  ASSERT_EQ(test.dialogs.asked().size(), 3u);
  // The third question overall is the first of the second run. It offers "a" because the names
  // come from the stale list, and the rename then fails as no such file exists, so "x" is not
  // created.
  EXPECT_EQ(test.dialogs.asked()[2].defaultText, "a");
  EXPECT_EQ(test.files.calls().back(),
            "rename " + test.dir.pathOf("a") + " " + test.dir.pathOf("x"));
  EXPECT_FALSE(test.dir.exists("x"));
  EXPECT_TRUE(test.dir.exists("a2"));
  EXPECT_TRUE(test.dir.exists("b"));
  EXPECT_EQ(listState(test).names, (std::vector<Text>{"a", "b", "c"}));
}

}  // namespace
