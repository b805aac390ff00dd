/*
 * Runs a copy and a move, through the chooser, into a destination too small for the second of two
 * files, and checks what is left on both sides. The fixture builds the source files and mounts the
 * small tmpfs; the one test body then runs once for each button. Expected trees are compared
 * whole, contents included, so a stray name fails the test as surely as a damaged file.
 */
#include <sys/statvfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::Tree;
using testing::ElementsAre;

constexpr size_t kDestinationSize = size_t{1} << 20;
const std::string kSmall = faults::patternOf("small", 10000);
// Three times the whole destination, so it cannot fit even with nothing else there.
const std::string kLarge = faults::patternOf("large", 3 * kDestinationSize);
const std::string kOlder = "an older b-large, to be kept";

struct Mode {
  const char* button;
  // Decides which source tree is expected afterwards, and the test's name suffix.
  bool moves;
};

// GoogleTest finds this by argument-dependent lookup and prints the button's name for the
// parameter.
void PrintTo(const Mode& mode, std::ostream* out) {
  *out << mode.button;
}

// A small file that fits and a large one that does not, moved or copied in list order onto a
// one-mebibyte tmpfs that holds an older file of the large one's name.
class FullDestination : public testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    test.dir.createDir("src");
    test.dir.createDir("full");
    test.dir.createFile("src/a-small", kSmall);
    test.dir.createFile("src/b-large", kLarge);
    std::string whyNot;
    mount = faults::Mounted::tmpfs(test.dir.pathOf("full"), kDestinationSize, whyNot);
    if (!mount) GTEST_SKIP() << "no tmpfs to fill: " << whyNot;
    // Written only after the mount, which would otherwise hide it.
    test.dir.createFile("full/b-large", kOlder);
  }

  size_t bytesInUse() const {
    struct statvfs status {};
    if (::statvfs(test.dir.pathOf("full").c_str(), &status) != 0) ADD_FAILURE() << "statvfs";
    return (status.f_blocks - status.f_bfree) * status.f_frsize;
  }

  faults::TestProgram test;
  // Declared after test, so it is destroyed first, before the directory it is mounted on.
  std::unique_ptr<faults::Mounted> mount;
};

TEST_P(FullDestination, TheFileThatDoesNotFitLeavesNothingAndStaysAtItsSource) {
  faults::showAndSelect(test, test.dir.pathOf("src"), {"a-small", "b-large"});
  const faults::TransferEnd end =
      faults::transferThroughChooser(test, GetParam().button, test.dir.pathOf("full"));

  ASSERT_TRUE(end.chooserShown);
  EXPECT_TRUE(end.chooserStillOpen);
  EXPECT_THAT(end.pendingAfter, ElementsAre("a-small", "b-large"));
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("full")),
            faults::files({{"a-small", kSmall}, {"b-large", kOlder}}))
      << "no partial or temporary file, and the older file kept";
  // A move has already taken a-small from the source when b-large fails; a copy leaves both.
  const Tree source = GetParam().moves ? faults::files({{"b-large", kLarge}})
                                       : faults::files({{"a-small", kSmall}, {"b-large", kLarge}});
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("src")), source);
  // The failed copy's space is given back: no unnamed file is left open.
  EXPECT_LE(bytesInUse(), size_t{16} << 10);
  EXPECT_THAT(testing_support::mainFileNames(test), ElementsAre("a-small", "b-large"))
      << "the main list is not refreshed";
  EXPECT_TRUE(test.dialogs.asked().empty());
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, FullDestination,
                         testing::Values(Mode{"btnCOPY", false}, Mode{"btnMOVE", true}),
                         [](const auto& info) { return info.param.moves ? "Move" : "Copy"; });

}  // namespace
