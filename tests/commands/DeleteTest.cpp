/*
 * Clicks the delete button under a table of cases and checks the confirmation, the delete calls,
 * the files left on the disk and whether the list was refreshed. Each test builds its own
 * TestProgram, lists and selects files, then queues the answer before it clicks. A file added
 * after the list was read serves as the probe for a refresh. Two further tests look at the list
 * after a full run and at a second run over a list that no longer matches the disk.
 */
#include "commands/Delete.h"

#include <gtest/gtest.h>

#include <optional>

#include "commands/CommandCases.h"
#include "platform/toolkit/Dialogs.h"

namespace {

using namespace command_cases;
using platform::kAnswerNo;
using platform::kAnswerYes;

struct DeleteCase {
  const char* name;
  std::vector<Text> files;
  std::vector<int> selected;  // in the order the user selects them
  int current;                // used when nothing is selected; -1: no current entry
  std::optional<int> answer;  // none: the confirmation must not be shown
  std::vector<Text> goneBeforeClick;
  // Counts delete calls from 1; 0 means that no call is made to fail.
  int failAtCall;
  // Includes the call that failed, since the attempt is recorded too.
  std::vector<Text> deleted;  // the delete calls, in order
  bool refreshed;
};

// A row reads like this: in "YesDeletesInListOrder" the user picks entries 5, 2 and 9, yet the
// calls must come as f2, f5, f9. Where a delete fails, the names after it must not appear in the
// calls at all.
const DeleteCase kDeleteCases[] = {
    {"EmptyDirectoryEndsAtTheGuard", {}, {}, -1, std::nullopt, {}, 0, {}, false},
    {"NoCurrentEntryEndsAtTheGuard", {"a", "b"}, {}, -1, std::nullopt, {}, 0, {}, false},
    {"AnswerNoDeletesNothing", {"a", "b", "c"}, {0, 2}, -1, kAnswerNo, {}, 0, {}, false},
    {"YesWithNothingSelectedStillRefreshes", {"a", "b"}, {}, 1, kAnswerYes, {}, 0, {}, true},
    {"YesDeletesInListOrder",
     {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"},
     {5, 2, 9},
     -1,
     kAnswerYes,
     {},
     0,
     {"f2", "f5", "f9"},
     true},
    {"FailureAtTheSecondLeavesItAndTheThird",
     {"a", "b", "c"},
     {0, 1, 2},
     -1,
     kAnswerYes,
     {},
     2,
     {"a", "b"},
     false},
    {"FileGoneFromDiskEndsThere",
     {"a", "b", "c"},
     {0, 1, 2},
     -1,
     kAnswerYes,
     {"b"},
     0,
     {"a", "b"},
     false},
    {"LeadingBlankDeletesOnlyThatFile",
     {" a.txt", "a.txt"},
     {0},
     -1,
     kAnswerYes,
     {},
     0,
     {" a.txt"},
     true},
    {"TrailingBlankDeletesOnlyThatFile",
     {"a.txt", "a.txt "},
     {1},
     -1,
     kAnswerYes,
     {},
     0,
     {"a.txt "},
     true},
    {"NameNotUtf8", {"caf\xe9.txt", "plain"}, {0}, -1, kAnswerYes, {}, 0, {"caf\xe9.txt"}, true},
    {"NameWithNewline", {"a\nb", "plain"}, {0}, -1, kAnswerYes, {}, 0, {"a\nb"}, true},
};

void PrintTo(const DeleteCase& c, std::ostream* out) {
  *out << c.name;
}

class DeleteCommand : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteCommand, DeletesTheSelectedFilesAfterOneConfirmation) {
  const DeleteCase& c = GetParam();
  TestProgram test;
  listAndSelect(test, c.files, {}, c.selected, c.current);
  if (c.answer) test.dialogs.answer(*c.answer);
  test.files.failAtCall(c.failAtCall);
  // Removed after the list was read, so the list still offers these names and the command runs
  // into the missing file.
  for (const Text& name : c.goneBeforeClick) std::filesystem::remove(test.dir.pathOf(name));
  addLateFile(test);
  // Taken after the late file is on the disk but without a refresh, so it records the stale list
  // that a run ending early must leave as it was.
  const ListState before = listState(test);

  click(test, "btnDELETE");

  if (c.answer) {
    ASSERT_EQ(test.dialogs.asked().size(), 1u);
    const auto& question = test.dialogs.asked()[0];
    EXPECT_EQ(question.kind, testing_support::ScriptedDialogs::Question::Kind::MessageBox);
    EXPECT_EQ(question.prompt, "Please confirm that you desire to delete the selected files?");
    EXPECT_EQ(question.title, "Delete The Selected Files");
    EXPECT_EQ(question.buttons, platform::kButtonsYesNo);
  } else {
    EXPECT_TRUE(test.dialogs.asked().empty());
  }
  std::vector<Text> expectedCalls;
  for (const Text& name : c.deleted) expectedCalls.push_back("delete " + test.dir.pathOf(name));
  EXPECT_EQ(test.files.calls(), expectedCalls);

  // Only the calls that got through removed their files.
  const size_t done = c.failAtCall ? c.deleted.size() - 1 : c.deleted.size();
  std::map<Text, std::string> expectedDisk{{kLateFile, "late"}};
  for (const Text& name : c.files) expectedDisk[name] = contentOf(name);
  for (const Text& name : c.goneBeforeClick) expectedDisk.erase(name);
  // With a failure cued at call 2 of {"a", "b"}, done is 2 - 1 = 1 and just "a" goes. In
  // "FileGoneFromDiskEndsThere" nothing is cued, so done is 2; "b" was already erased above, and
  // erasing it again changes nothing.
  for (size_t i = 0; i < done; ++i) expectedDisk.erase(c.deleted[i]);
  EXPECT_EQ(filesOnDisk(test), expectedDisk);

  EXPECT_EQ(listShowsLateFile(test), c.refreshed);
  if (!c.refreshed) {
    // Compares selected flags as well as names, so the user's selection must survive a run that
    // stops.
    EXPECT_EQ(listState(test), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteCommand, testing::ValuesIn(kDeleteCases),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                           return info.param.name;
                         });

TEST(DeleteCommand, RefreshedListNoLongerShowsTheDeletedFiles) {
  TestProgram test;
  listAndSelect(test, {"a", "b", "c", "d"}, {}, {0, 2, 3}, -1);
  test.dialogs.answer(kAnswerYes);
  click(test, "btnDELETE");
  EXPECT_EQ(listState(test).names, (std::vector<Text>{"b"}));
}

TEST(DeleteCommand, SecondRunOverAStaleListFailsAtTheFileAlreadyGone) {
  TestProgram test;
  listAndSelect(test, {"a", "b", "c"}, {}, {0, 1, 2}, -1);
  test.files.failAtCall(2);
  test.dialogs.answer(kAnswerYes);
  click(test, "btnDELETE");
  ASSERT_FALSE(test.dir.exists("a"));

  // Clears the cue, so the failure in the second run can come only from "a" being gone from the
  // disk. The list was not refreshed and still has all three entries selected, which is why the
  // run starts at "a" again and never reaches "b" or "c".
  test.files.failAtCall(0);
  test.dialogs.answer(kAnswerYes);
  click(test, "btnDELETE");

  EXPECT_EQ(test.dialogs.asked().size(), 2u);
  EXPECT_EQ(test.files.calls(),
            (std::vector<Text>{"delete " + test.dir.pathOf("a"), "delete " + test.dir.pathOf("b"),
                               "delete " + test.dir.pathOf("a")}));
  EXPECT_TRUE(test.dir.exists("b"));
  EXPECT_TRUE(test.dir.exists("c"));
  EXPECT_EQ(listState(test).names, (std::vector<Text>{"a", "b", "c"}));
}

}  // namespace
