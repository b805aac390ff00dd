#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::TestProgram;
using faults::Text;
using testing::ElementsAre;

enum class Command { Delete, Rename, Copy, Move };
enum class Side { Source, Destination };

struct Case {
  Side side;
  Command command;
};

std::string nameOf(const Case& c) {
  const char* commands[] = {"Delete", "Rename", "Copy", "Move"};
  return std::string(c.side == Side::Source ? "Source" : "Destination") + "_" +
         commands[static_cast<int>(c.command)];
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << nameOf(c);
}

const std::map<Text, std::string> kOtherUsersFiles = {{"notes.txt", "the other user's notes"},
                                                      {"z", "the other user's z"}};
const std::map<Text, std::string> kOwnFiles = {{"notes.txt", "my own notes"}, {"z", "my own z"}};

// A shared directory holds "sub", the other user's, with notes.txt and z, both selected in
// the main window, and "dst", the destination the chooser shows. The user's own "docs" holds
// files of the same names. Between the listing and the command, the other user renames the
// listed directory away and puts a symbolic link to "docs" in its place.
class SwappedDirectory : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const char* directory : {"shared", "shared/sub", "shared/dst", "docs"})
      test.dir.createDir(directory);
    for (const auto& [name, content] : kOtherUsersFiles)
      testing_support::writeFile(test.dir.pathOf("shared/sub/" + name), content);
    for (const auto& [name, content] : kOwnFiles)
      testing_support::writeFile(test.dir.pathOf("docs/" + name), content);
    faults::showAndSelect(test, test.dir.pathOf("shared/sub"), {"notes.txt", "z"});
  }

  void swapForLink(const Text& listed) {
    faults::runElsewhere({"sh", "-c", "mv \"$1\" \"$1.away\" && ln -s \"$2\" \"$1\"", "swap",
                          test.dir.pathOf(listed), test.dir.pathOf("docs")});
  }

  // Copy or Move with "dst" picked in the chooser; the swap of the given side happens while
  // the chooser is shown, after both lists have read their directories.
  bool transfer(const char* button, const Text& swapped) {
    bool stillOpen = false;
    testing_support::clickWithChooserShown(test, button, [&](chooser::FrmNavigate& navigate) {
      navigate.Dir1.setPath(test.dir.pathOf("shared/dst"));
      swapForLink(swapped);
      QTest::mouseClick(testing_support::controlOf(navigate.window, "btnOK"), Qt::LeftButton);
      stillOpen = test.navigate() != nullptr;
    });
    return stillOpen;
  }

  TestProgram test;
};

TEST_P(SwappedDirectory, TheCommandFailsAtTheFirstFileAndTouchesNothing) {
  const Case c = GetParam();
  const Text swapped = c.side == Side::Source ? "shared/sub" : "shared/dst";
  switch (c.command) {
    case Command::Delete:
      swapForLink(swapped);
      test.dialogs.answer(platform::kAnswerYes);
      faults::clickMain(test, "btnDELETE");
      break;
    case Command::Rename:
      swapForLink(swapped);
      test.dialogs.answer("renamed");
      faults::clickMain(test, "btnRENAME");
      break;
    case Command::Copy:
      EXPECT_TRUE(transfer("btnCOPY", swapped)) << "the failure leaves the chooser open";
      break;
    case Command::Move:
      EXPECT_TRUE(transfer("btnMOVE", swapped)) << "the failure leaves the chooser open";
      break;
  }

  EXPECT_EQ(faults::treeOf(test.dir.pathOf("docs")), faults::files(kOwnFiles));
  if (c.side == Side::Source) {
    EXPECT_EQ(faults::treeOf(test.dir.pathOf("shared/sub.away")), faults::files(kOtherUsersFiles));
    EXPECT_TRUE(faults::treeOf(test.dir.pathOf("shared/dst")).empty());
  } else {
    EXPECT_EQ(faults::treeOf(test.dir.pathOf("shared/sub")), faults::files(kOtherUsersFiles));
    EXPECT_TRUE(faults::treeOf(test.dir.pathOf("shared/dst.away")).empty());
  }
  EXPECT_EQ(test.files.calls().size(), 1u) << "the first operation fails and ends the command";
  EXPECT_THAT(testing_support::mainFileNames(test), ElementsAre("notes.txt", "z"))
      << "a command its trap ended does not refresh the list";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, SwappedDirectory,
    testing::Values(Case{Side::Source, Command::Delete}, Case{Side::Source, Command::Rename},
                    Case{Side::Source, Command::Copy}, Case{Side::Source, Command::Move},
                    Case{Side::Destination, Command::Copy}, Case{Side::Destination, Command::Move}),
    [](const auto& info) { return nameOf(info.param); });

// A swap after the first file of a Delete is gone changes nothing for the rest: the command
// checked the listed directory once, holds it open, and goes on in it, never in the directory
// the link now leads to.
class SwappedDuringDelete : public SwappedDirectory {};

TEST_F(SwappedDuringDelete, TheRestGoFromTheDirectoryListed) {
  test.files.beforeCall(2, [this] { swapForLink("shared/sub"); });
  test.dialogs.answer(platform::kAnswerYes);
  faults::clickMain(test, "btnDELETE");

  EXPECT_EQ(faults::treeOf(test.dir.pathOf("docs")), faults::files(kOwnFiles));
  EXPECT_TRUE(faults::treeOf(test.dir.pathOf("shared/sub.away")).empty());
  EXPECT_EQ(test.files.calls().size(), 2u);
}

// A swap after which the list was read again is no attack: the list then shows what the
// path names, and the command acts there.
TEST(SwappedDirectoryReadAgain, TheCommandActsInTheDirectoryNowShown) {
  TestProgram test;
  for (const char* directory : {"shared", "shared/sub", "docs"}) test.dir.createDir(directory);
  test.dir.createFiles({"shared/sub/theirs", "docs/mine"});
  test.openDirectory(test.dir.pathOf("shared/sub"));
  faults::runElsewhere({"sh", "-c", "mv \"$1\" \"$1.away\" && ln -s \"$2\" \"$1\"", "swap",
                        test.dir.pathOf("shared/sub"), test.dir.pathOf("docs")});
  test.openDirectory(test.dir.pathOf("shared"));
  faults::showAndSelect(test, test.dir.pathOf("shared/sub"), {"mine"});
  test.dialogs.answer("renamed");
  faults::clickMain(test, "btnRENAME");
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("docs")),
            faults::files({{"renamed", "content of docs/mine"}}));
}

// The chooser starts on the working directory, here a drop box that an ordinary user may
// write to but not list: it shows the directory without reading it, and still acts only in
// the one it showed.
TEST(SwappedDropBox, ACopyFailsAndTouchesNothing) {
  TestProgram test;
  for (const char* directory : {"src", "drop", "docs"}) test.dir.createDir(directory);
  test.dir.createFiles({"src/notes.txt", "docs/notes.txt"});
  ASSERT_EQ(::chmod(test.dir.path().c_str(), 0755), 0);
  std::string whyNot;
  auto user = faults::Unprivileged::enter(whyNot);
  if (!user) GTEST_SKIP() << "cannot run as an ordinary user: " << whyNot;
  for (const char* path : {"src", "src/notes.txt", "drop", "docs", "docs/notes.txt"})
    user->own(test.dir.pathOf(path));
  ASSERT_EQ(::chmod(test.dir.pathOf("drop").c_str(), 0300), 0);
  faults::showAndSelect(test, test.dir.pathOf("src"), {"notes.txt"});

  const testing_support::WorkingDirectory inDropBox(test.dir.pathOf("drop"));
  bool stillOpen = false;
  testing_support::clickWithChooserShown(test, "btnCOPY", [&](chooser::FrmNavigate& navigate) {
    EXPECT_EQ(navigate.Dir1.path(), test.dir.pathOf("drop"));
    faults::runElsewhere({"sh", "-c", "mv \"$1\" \"$1.away\" && ln -s \"$2\" \"$1\"", "swap",
                          test.dir.pathOf("drop"), test.dir.pathOf("docs")});
    QTest::mouseClick(testing_support::controlOf(navigate.window, "btnOK"), Qt::LeftButton);
    stillOpen = test.navigate() != nullptr;
  });
  user.reset();

  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(::chmod(test.dir.pathOf("drop.away").c_str(), 0755), 0);
  EXPECT_TRUE(faults::treeOf(test.dir.pathOf("drop.away")).empty());
  EXPECT_EQ(faults::treeOf(test.dir.pathOf("docs")),
            faults::files({{"notes.txt", "content of docs/notes.txt"}}));
}

struct TypedCase {
  const char* name;
  Text typed;
  // What another user does after the listing, run as a shell script in the shared directory.
  Text meanwhile;
  std::map<Text, std::string> present;  // below the shared directory
  std::vector<Text> absent;
};

void PrintTo(const TypedCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kA = "content of shared/sub/a";
const std::string kKeep = "content of shared/sub/inner/keep";

// A typed name that holds "/" goes on from the directory the list shows, step by step, and
// follows no link that another user put on the way.
const TypedCase kTypedCases[] = {
    {"IntoASubdirectory",
     "inner/b",
     "",
     {{"sub/inner/b", kA}, {"sub/inner/keep", kKeep}},
     {"sub/a"}},
    {"UpAndAcross", "../other/b", "", {{"other/b", kA}}, {"sub/a"}},
    {"ListedDirectorySwapped",
     "inner/b",
     "mv sub sub.away && ln -s ../docs sub",
     {{"sub.away/a", kA}, {"sub.away/inner/keep", kKeep}},
     {"sub.away/inner/b"}},
    {"StepSwappedForLink",
     "inner/b",
     "mv sub/inner inner.away && ln -s ../../docs/inner sub/inner && chown -h nobody sub/inner",
     {{"sub/a", kA}, {"inner.away/keep", kKeep}},
     {"inner.away/b"}},
};

class TypedNameWithSeparator : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedNameWithSeparator, ResolvesFromTheShownDirectory) {
  const TypedCase& c = GetParam();
  if (::geteuid() != 0 && c.meanwhile.find("chown") != Text::npos)
    GTEST_SKIP() << "not root, so the link cannot be another user's";
  TestProgram test;
  for (const char* directory :
       {"shared", "shared/sub", "shared/sub/inner", "shared/other", "docs", "docs/inner"})
    test.dir.createDir(directory);
  test.dir.createFiles({"shared/sub/a", "shared/sub/inner/keep", "docs/a", "docs/inner/keep"});
  faults::showAndSelect(test, test.dir.pathOf("shared/sub"), {"a"});
  if (!c.meanwhile.empty())
    faults::runElsewhere(
        {"sh", "-c", "cd \"$1\" && " + c.meanwhile, "meanwhile", test.dir.pathOf("shared")});
  test.dialogs.answer(c.typed);
  faults::clickMain(test, "btnRENAME");

  for (const auto& [path, content] : c.present)
    EXPECT_EQ(testing_support::readFile(test.dir.pathOf("shared/" + path)), content) << path;
  for (const Text& path : c.absent)
    EXPECT_FALSE(testing_support::pathExists(test.dir.pathOf("shared/" + path))) << path;
  EXPECT_EQ(
      faults::treeOf(test.dir.pathOf("docs")),
      faults::files({{"a", "content of docs/a"}, {"inner/keep", "content of docs/inner/keep"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedNameWithSeparator, testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
