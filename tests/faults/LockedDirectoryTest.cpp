#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::TestProgram;
using faults::Text;

enum class Lock { ReadOnlyMount, NotTheUsers };
enum class Command { CopyInto, MoveInto, MoveOutOf, DeleteIn, RenameIn };

struct Case {
  Lock lock;
  Command command;
};

std::string nameOf(const Case& c) {
  const char* lock = c.lock == Lock::ReadOnlyMount ? "ReadOnlyMount" : "NotTheUsers";
  const char* commands[] = {"CopyInto", "MoveInto", "MoveOutOf", "DeleteIn", "RenameIn"};
  return std::string(commands[static_cast<int>(c.command)]) + "_" + lock;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << nameOf(c);
}

// "src" with files a and b the user may move away, an empty "dst" the user may write, and
// "locked" with x and y, which the user cannot change: a read-only mount, or a directory
// that is not the user's to write, with the program run as an ordinary user.
class LockedDirectory : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    test.dir.createDir("src");
    test.dir.createDir("locked");
    test.dir.createDir("dst");
    test.dir.createFiles({"src/a", "src/b", "locked/x", "locked/y"});
    std::string whyNot;
    if (GetParam().lock == Lock::ReadOnlyMount) {
      mount = faults::Mounted::readOnlyBind(test.dir.pathOf("locked"), whyNot);
      if (!mount) GTEST_SKIP() << "no read-only mount: " << whyNot;
    } else {
      ASSERT_EQ(::chmod(test.dir.path().c_str(), 0755), 0);
      ASSERT_EQ(::chmod(test.dir.pathOf("locked").c_str(), 0555), 0);
      user = faults::Unprivileged::enter(whyNot);
      if (!user) GTEST_SKIP() << "cannot run as an ordinary user: " << whyNot;
      for (const char* path : {"src", "src/a", "src/b", "dst"}) user->own(test.dir.pathOf(path));
    }
  }
  void TearDown() override { user.reset(); }

  TestProgram test;
  std::unique_ptr<faults::Mounted> mount;
  std::unique_ptr<faults::Unprivileged> user;
};

TEST_P(LockedDirectory, TheCommandFailsQuietlyAndNothingOnTheDiskChanges) {
  faults::Tree expected = faults::treeOf(test.dir.path());
  switch (GetParam().command) {
    case Command::CopyInto:
    case Command::MoveInto: {
      faults::showAndSelect(test, test.dir.pathOf("src"), {"a", "b"});
      const char* button = GetParam().command == Command::CopyInto ? "btnCOPY" : "btnMOVE";
      const faults::TransferEnd end =
          faults::transferThroughChooser(test, button, test.dir.pathOf("locked"));
      EXPECT_TRUE(end.chooserStillOpen);
      EXPECT_THAT(end.pendingAfter, testing::ElementsAre("a", "b"));
      break;
    }
    case Command::MoveOutOf: {
      // The copy lands; the source cannot be deleted, so the file stands in both.
      faults::showAndSelect(test, test.dir.pathOf("locked"), {"x", "y"});
      const faults::TransferEnd end =
          faults::transferThroughChooser(test, "btnMOVE", test.dir.pathOf("dst"));
      EXPECT_TRUE(end.chooserStillOpen);
      expected["dst/x"] = expected["locked/x"];
      break;
    }
    case Command::DeleteIn:
      faults::showAndSelect(test, test.dir.pathOf("locked"), {"x", "y"});
      test.dialogs.answer(platform::kAnswerYes);
      faults::clickMain(test, "btnDELETE");
      break;
    case Command::RenameIn:
      faults::showAndSelect(test, test.dir.pathOf("locked"), {"x"});
      test.dialogs.answer("renamed");
      faults::clickMain(test, "btnRENAME");
      break;
  }
  user.reset();
  EXPECT_EQ(faults::treeOf(test.dir.path()), expected);
  EXPECT_TRUE(test.dialogs.allAnswersUsed());
  // Only the command's own question was asked: the failure itself shows nothing.
  EXPECT_LE(test.dialogs.asked().size(), 1u);
  EXPECT_EQ(test.files.calls().size(), GetParam().command == Command::MoveOutOf ? 2u : 1u)
      << "the first failure ends the command";
}

std::vector<Case> everyCase() {
  std::vector<Case> cases;
  for (Lock lock : {Lock::ReadOnlyMount, Lock::NotTheUsers})
    for (Command command : {Command::CopyInto, Command::MoveInto, Command::MoveOutOf,
                            Command::DeleteIn, Command::RenameIn})
      cases.push_back({lock, command});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, LockedDirectory, testing::ValuesIn(everyCase()),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
