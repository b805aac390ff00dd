/*
 * Checks what the program does when another process removes, locks or replaces something between
 * its listing and the command that acts on it. A table drives the main suite: a row pairs a fault
 * with a command and gives the state expected on disk, in the destination and in the file list.
 * The order matters: files are listed and selected first, the fault is then made by a separate
 * process, the command runs, and the results are read last. Two smaller suites swap a selected
 * file for a directory or a named pipe and check that the command stops at it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::TestProgram;
using faults::Text;
using testing::ElementsAre;
using testing::IsEmpty;
using Contents = std::map<Text, std::string>;

enum class Fault { Removed, Unreadable, Unlistable };
enum class Command { Delete, Rename, Copy, Move, Reopen };
// What the main window's file list holds afterwards, which may differ from the disk. Kept means
// both old names, even when a was deleted or the whole directory is gone; Emptied means no names,
// although files still lie in the directory.
enum class ListAfter { Kept, Emptied };

struct Case {
  Fault fault;
  Command command;
  std::optional<Contents> shownAfter;  // none when the directory is gone
  Contents destinationAfter;
  ListAfter list;
};

// The enumerator's value is the index, so the array must keep the order of Command: Move is 3 and
// gives the fourth name.
std::string commandName(Command command) {
  const char* names[] = {"Delete", "Rename", "Copy", "Move", "Reopen"};
  return names[static_cast<int>(command)];
}

// GoogleTest finds this overload by the argument's type and uses it to print the parameter in its
// messages.
void PrintTo(Command command, std::ostream* out) {
  *out << commandName(command);
}

// Gives names such as Delete_Removed. GoogleTest wants them unique within a suite and made of
// letters, digits and underscores, so no two rows may share both command and fault.
std::string nameOf(const Case& c) {
  const char* faults[] = {"Removed", "Unreadable", "Unlistable"};
  return commandName(c.command) + "_" + faults[static_cast<int>(c.fault)];
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << nameOf(c);
}

// The text names the path a file was made under, so it shows where the bytes came from: after the
// rename, z still holds "content of shown/a".
const Contents kBoth = {{"a", "content of shown/a"}, {"b", "content of shown/b"}};
const Contents kOnlyB = {{"b", "content of shown/b"}};
const Contents kOnlyA = {{"a", "content of shown/a"}};

// The main window shows "shown" with files a and b, a selected; another process then removes
// the directory, takes every right on it, or takes only the right to list it (files in it
// may still be opened and changed by name). The program runs as an ordinary user.
const Case kCases[] = {
    {Fault::Removed, Command::Delete, std::nullopt, {}, ListAfter::Kept},
    {Fault::Removed, Command::Rename, std::nullopt, {}, ListAfter::Kept},
    {Fault::Removed, Command::Copy, std::nullopt, {}, ListAfter::Kept},
    {Fault::Removed, Command::Move, std::nullopt, {}, ListAfter::Kept},
    {Fault::Removed, Command::Reopen, std::nullopt, {}, ListAfter::Kept},
    {Fault::Unreadable, Command::Delete, kBoth, {}, ListAfter::Kept},
    {Fault::Unreadable, Command::Rename, kBoth, {}, ListAfter::Kept},
    {Fault::Unreadable, Command::Copy, kBoth, {}, ListAfter::Kept},
    {Fault::Unreadable, Command::Move, kBoth, {}, ListAfter::Kept},
    {Fault::Unreadable, Command::Reopen, kBoth, {}, ListAfter::Kept},
    // The command's own work succeeds; the refresh after it fails and ends the handler.
    {Fault::Unlistable, Command::Delete, kOnlyB, {}, ListAfter::Emptied},
    {Fault::Unlistable,
     Command::Rename,
     {{{"z", "content of shown/a"}, {"b", "content of shown/b"}}},
     {},
     ListAfter::Emptied},
    {Fault::Unlistable, Command::Copy, kBoth, kOnlyA, ListAfter::Emptied},
    {Fault::Unlistable, Command::Move, kOnlyB, kOnlyA, ListAfter::Emptied},
    {Fault::Unlistable, Command::Reopen, kBoth, {}, ListAfter::Kept},
};

class VanishingDirectory : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    test.dir.createDir("shown");
    test.dir.createDir("dst");
    test.dir.createFiles({"shown/a", "shown/b"});
    // Lets other users pass through the top directory, which the ordinary user entered below has
    // to do to reach shown and dst.
    ASSERT_EQ(::chmod(test.dir.path().c_str(), 0755), 0);
    std::string whyNot;
    // Permission bits do not hold root back, so the two chmod faults would have no effect on it.
    // Without an ordinary user the row is skipped instead of passing for the wrong reason.
    user = faults::Unprivileged::enter(whyNot);
    if (!user) GTEST_SKIP() << "cannot run as an ordinary user: " << whyNot;
    for (const char* path : {"shown", "shown/a", "shown/b", "dst"})
      user->own(test.dir.pathOf(path));
    // Must come before the fault, so that the command works from names that were right when they
    // were listed.
    faults::showAndSelect(test, shown(), {"a"});
  }
  // Matters when the test body is not reached, as after a fatal failure in SetUp; after the body's
  // own reset it does nothing.
  void TearDown() override { user.reset(); }

  Text shown() const { return test.dir.pathOf("shown"); }

  void makeFault(Fault fault) {
    switch (fault) {
      case Fault::Removed:
        return faults::runElsewhere({"rm", "-rf", shown()});
      case Fault::Unreadable:
        // Mode 000 takes the search right too, so even a known path such as shown/a can no longer
        // be reached.
        return faults::runElsewhere({"chmod", "000", shown()});
      case Fault::Unlistable:
        // Mode 300 leaves the owner write (2) and search (1) without read (4): names can still be
        // opened, added and removed, but not listed.
        return faults::runElsewhere({"chmod", "300", shown()});
    }
  }

  // Gives the index of the entry with exactly this path, or -1 when the list has none.
  int entryOf(const platform::DirectoryList& list, const Text& path) {
    for (int index = 0; index < list.entryCount(); ++index)
      if (list.entryPath(index) == path) return index;
    return -1;
  }

  TestProgram test;
  std::unique_ptr<faults::Unprivileged> user;
};

TEST_P(VanishingDirectory, TheCommandFailsAsItsTrapSaysAndNothingElseIsLost) {
  const Case& c = GetParam();
  makeFault(c.fault);
  // Filled in by Copy and Move alone, so the checks below read it under that same condition.
  faults::TransferEnd transfer;
  switch (c.command) {
    case Command::Delete:
      // The answer is laid ready before the click. The allAnswersUsed check further down then
      // fails the row if the command did not ask for it.
      test.dialogs.answer(platform::kAnswerYes);
      faults::clickMain(test, "btnDELETE");
      break;
    case Command::Rename:
      test.dialogs.answer("z");
      faults::clickMain(test, "btnRENAME");
      break;
    case Command::Copy:
      transfer = faults::transferThroughChooser(test, "btnCOPY", test.dir.pathOf("dst"));
      break;
    case Command::Move:
      transfer = faults::transferThroughChooser(test, "btnMOVE", test.dir.pathOf("dst"));
      break;
    case Command::Reopen:
      test.dialogs.answer(platform::kAnswerOk);
      // Opens the directory that is already shown, so the paths checked below are the same whether
      // or not the change succeeds.
      test.main().Dir1.openEntry(entryOf(test.main().Dir1, shown()));
      break;
  }
  // Ends the ordinary user's turn after the command and before the checks, so that the command
  // meets the fault under limited rights.
  user.reset();

  if (c.command == Command::Copy || c.command == Command::Move) {
    // Holds for the Unlistable rows too: there the file has reached dst, but the failure after it
    // keeps the chooser open with a still pending.
    EXPECT_TRUE(transfer.chooserStillOpen);
    EXPECT_THAT(transfer.pendingAfter, ElementsAre("a"));
  }
  if (c.command == Command::Reopen) {
    // The directory change raises no trap: its failure is shown, and the program goes on.
    ASSERT_EQ(test.dialogs.asked().size(), 1u);
    EXPECT_EQ(test.dialogs.asked()[0].title, "Tarnwick");
    EXPECT_EQ(test.dialogs.asked()[0].buttons, platform::kButtonsOk);
  } else {
    EXPECT_LE(test.dialogs.asked().size(), 1u) << "only the command's own question";
  }
  EXPECT_TRUE(test.dialogs.allAnswersUsed());
  EXPECT_EQ(test.main().Dir1.path(), shown());
  EXPECT_EQ(test.main().File1.path(), shown());
  if (c.list == ListAfter::Kept)
    EXPECT_THAT(testing_support::mainFileNames(test), ElementsAre("a", "b"));
  else
    EXPECT_THAT(testing_support::mainFileNames(test), IsEmpty());

  if (c.shownAfter) {
    // Opens the directory again so that treeOf can list it; the mode left by the fault would stop
    // a caller who is not root.
    ASSERT_EQ(::chmod(shown().c_str(), 0755), 0);
    EXPECT_EQ(faults::treeOf(shown()), faults::files(*c.shownAfter));
  } else {
    EXPECT_FALSE(testing_support::pathExists(shown()));
  }
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("dst")), faults::files(c.destinationAfter));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, VanishingDirectory, testing::ValuesIn(kCases),
                         [](const auto& info) { return nameOf(info.param); });

class FileReplacedByDirectory : public testing::TestWithParam<Command> {};

// Between the listing and the command another process puts a directory, with a file in it,
// where the selected file "victim" stood. Selected after it, "z" is never reached.
TEST_P(FileReplacedByDirectory, TheCommandFailsAtItAndTheDirectoryStays) {
  TestProgram test;
  test.dir.createDir("shown");
  test.dir.createDir("dst");
  test.dir.createFiles({"shown/a", "shown/victim", "shown/z"});
  faults::showAndSelect(test, test.dir.pathOf("shown"), {"victim", "z"});
  // With sh -c the word after the script becomes $0, here "replace", and the next one $1. The path
  // thus reaches the shell as an argument and needs no quoting inside the script.
  faults::runElsewhere({"sh", "-c",
                        "cd \"$1\" && rm victim && mkdir victim && echo inner >victim/inner",
                        "replace", test.dir.pathOf("shown")});
  faults::TransferEnd transfer;
  switch (GetParam()) {
    case Command::Delete:
      test.dialogs.answer(platform::kAnswerYes);
      faults::clickMain(test, "btnDELETE");
      break;
    case Command::Rename:
      test.dialogs.answer("renamed");
      faults::clickMain(test, "btnRENAME");
      break;
    case Command::Copy:
    case Command::Move:
      transfer = faults::transferThroughChooser(
          test, GetParam() == Command::Copy ? "btnCOPY" : "btnMOVE", test.dir.pathOf("dst"));
      EXPECT_TRUE(transfer.chooserStillOpen);
      break;
    case Command::Reopen:
      // Reopen does not act on the selected files and is not among the values below; this catches
      // it being added there.
      FAIL();
  }
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("shown")), faults::files({{"a", "content of shown/a"},
                                                                     {"victim/inner", "inner\n"},
                                                                     {"z", "content of shown/z"}}));
  EXPECT_TRUE(faults::treeOf(test.dir.pathOf("dst")).empty());
  EXPECT_EQ(test.files.calls().size(), 1u) << "the failure ends the command at the directory";
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, FileReplacedByDirectory,
                         testing::Values(Command::Delete, Command::Rename, Command::Copy,
                                         Command::Move),
                         [](const auto& info) { return commandName(info.param); });

}  // namespace

namespace {

// A named pipe where a selected file stood: opening it to read would wait for a writer that
// never comes. The alarm ends a test that hangs there.
TEST(FileReplacedByPipe, CopyAndMoveFailAtOnceAndThePipeStays) {
  for (const char* button : {"btnCOPY", "btnMOVE"}) {
    SCOPED_TRACE(button);
    // A fresh program and tree for each button, since the first pass has already turned the file
    // into a pipe.
    TestProgram test;
    test.dir.createDir("shown");
    test.dir.createDir("dst");
    test.dir.createFiles({"shown/pipe", "shown/z"});
    faults::showAndSelect(test, test.dir.pathOf("shown"), {"pipe", "z"});
    faults::runElsewhere(
        {"sh", "-c", "cd \"$1\" && rm pipe && mkfifo pipe", "replace", test.dir.pathOf("shown")});
    ::alarm(20);
    // The timer is cancelled straight after this call, or it would go off in a later test.
    const faults::TransferEnd end =
        faults::transferThroughChooser(test, button, test.dir.pathOf("dst"));
    ::alarm(0);
    EXPECT_TRUE(end.chooserStillOpen);
    struct stat status {};
    // lstat looks at the entry without opening it, so this check cannot block on the pipe itself.
    ASSERT_EQ(::lstat(test.dir.pathOf("shown/pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(testing_support::readFile(test.dir.pathOf("shown/z")), "content of shown/z");
    EXPECT_TRUE(faults::treeOf(test.dir.pathOf("dst")).empty());
    EXPECT_EQ(test.files.calls().size(), 1u);
  }
}

}  // namespace
