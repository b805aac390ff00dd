#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::TestProgram;
using faults::Text;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

enum class Moment { InsideTheCopy, BeforeTheDelete };

struct Case {
  const char* name;
  Moment moment;
  // Run in the source directory by another process, as an editor saves.
  Text save;
  std::string sourceAfter;  // the whole content "doc" holds afterwards, "OLD" standing for
                            // the version the move began with
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Several stretches of the copy long, so the save can land between two of them.
constexpr size_t kDocSize = size_t{12} << 20;

const Case kCases[] = {
    {"RenamedOverInsideTheCopy", Moment::InsideTheCopy,
     "printf 'new version' >.doc.new && mv .doc.new doc", "new version"},
    {"RenamedOverBeforeTheDelete", Moment::BeforeTheDelete,
     "printf 'new version' >.doc.new && mv .doc.new doc", "new version"},
    {"AppendedToBeforeTheDelete", Moment::BeforeTheDelete, "printf ' and more' >>doc",
     "OLD and more"},
};

class SavedDuringMove : public testing::TestWithParam<Case> {};

// The main window shows "src" with "doc" and "later", both selected, and the user moves them
// to "dst". While "doc" is moved, an editor saves it. The move deletes only what it copied:
// it fails at "doc", the saved version stands at the source, and "later" is never reached.
TEST_P(SavedDuringMove, TheMoveFailsAtTheSavedFileAndKeepsBothVersions) {
  const Case& c = GetParam();
  TestProgram test;
  test.dir.createDir("src");
  test.dir.createDir("dst");
  const std::string old = faults::patternOf("doc", kDocSize);
  testing_support::writeFile(test.dir.pathOf("src/doc"), old);
  testing_support::writeFile(test.dir.pathOf("src/later"), "later");
  faults::showAndSelect(test, test.dir.pathOf("src"), {"doc", "later"});

  auto save = [&] {
    faults::runElsewhere({"sh", "-c", "cd \"$1\" && " + c.save, "save", test.dir.pathOf("src")});
  };
  if (c.moment == Moment::InsideTheCopy)
    test.files.insideNextCopy(save);
  else
    test.files.beforeCall(2, save);
  const faults::TransferEnd end =
      faults::transferThroughChooser(test, "btnMOVE", test.dir.pathOf("dst"));

  EXPECT_TRUE(end.chooserStillOpen);
  std::string sourceAfter = c.sourceAfter;
  if (sourceAfter.starts_with("OLD")) sourceAfter.replace(0, 3, old);
  EXPECT_TRUE(testing_support::readFile(test.dir.pathOf("src/doc")) == sourceAfter)
      << "the version saved last stands at the source";
  EXPECT_EQ(testing_support::readFile(test.dir.pathOf("src/later")), "later");
  // A copy may refuse a source that changes under it; what it leaves is whole or nothing.
  const faults::Tree destination = faults::treeOf(test.dir.pathOf("dst"));
  if (c.moment == Moment::BeforeTheDelete || !destination.empty()) {
    EXPECT_TRUE(destination == faults::files({{"doc", old}}))
        << "the copy is the whole old version";
  }
  EXPECT_THAT(test.files.calls(), Not(Contains(HasSubstr("later"))));
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedDuringMove, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
