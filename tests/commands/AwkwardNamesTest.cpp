/*
 * Clicks the delete, rename, copy and move buttons on a file whose name is easily mangled, then
 * compares names and contents on the disk. SetUp lists and selects the awkward file, so each test
 * begins at its click. Delete and rename take answers from the scripted dialogs, which are queued
 * before the click; copy and move go through transfer(), which also presses OK in the chooser.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include "commands/CommandCases.h"
#include "support/ChooserSession.h"

namespace {

using command_cases::filesOnDisk;
using testing_support::TestProgram;
using testing_support::Text;
using Files = std::map<Text, std::string>;

struct AwkwardName {
  const char* label;
  Text name;
  Text renamedTo;
};

// Prints the label, so a failure message stays readable where the name itself holds newlines or
// bytes that are not text.
void PrintTo(const AwkwardName& awkward, std::ostream* out) {
  *out << awkward.label;
}

// "Longest" has 4 + 251 = 255 bytes and its new name 4 + 250 + 1 = 255, the usual Linux limit for
// a single file name; one more byte and the file could not be created.
const AwkwardName kNames[] = {
    {"NotUtf8", "\xff\xfe-not-utf8\x80", "\xfe\xff-still-not\xc3"},
    {"Newline", "line\nbreak", "two\nline\nbreaks\n"},
    {"Longest", "long" + Text(251, 'x'), "long" + Text(250, 'x') + "y"},
    {"LeadingDash", "-rf", "--help"},
    {"LeadingBlank", " leading", "  two leading"},
    {"TrailingBlank", "trailing ", "trailing  "},
};

// The awkward name beside a plain one in the test's directory, which the main window shows,
// and an empty "dst"; the awkward one is selected and current.
class AwkwardNames : public testing::TestWithParam<AwkwardName> {
 protected:
  void SetUp() override {
    test.dir.createFile(name(), "awkward bytes");
    test.dir.createFile("plain", "plain bytes");
    test.dir.createDir("dst");
    test.main().File1.refresh();
    // The entry is found by comparing bytes, because its index depends on where the name falls
    // beside "plain".
    for (int index = 0; index < test.main().File1.entryCount(); ++index)
      if (test.main().File1.entryText(index) == name()) test.select({index});
    ASSERT_EQ(test.main().File1.currentFileName(), name()) << "listed under its exact bytes";
  }

  const Text& name() const { return GetParam().name; }

  void transfer(const char* button) {
    // Starts false, so a chooser that never appears fails the check below just as one that stays
    // open does.
    bool closed = false;
    testing_support::clickWithChooserShown(test, button, [&](chooser::FrmNavigate& navigate) {
      navigate.Dir1.setPath(test.dir.pathOf("dst"));
      QTest::mouseClick(testing_support::controlOf(navigate.window, "btnOK"), Qt::LeftButton);
      closed = test.navigate() == nullptr;
    });
    EXPECT_TRUE(closed) << "the transfer completed";
  }

  TestProgram test;
};

TEST_P(AwkwardNames, DeleteRemovesExactlyThatFile) {
  test.dialogs.answer(platform::kAnswerYes);
  command_cases::click(test, "btnDELETE");
  // Comparing the whole map also catches a wrong file removed or a stray one made; the empty "dst"
  // is not in it because filesOnDisk skips directories.
  EXPECT_EQ(filesOnDisk(test), (Files{{"plain", "plain bytes"}}));
  EXPECT_THAT(testing_support::mainFileNames(test), testing::ElementsAre("plain"));
}

TEST_P(AwkwardNames, RenameOffersAndTakesTheNamesByteForByte) {
  test.dialogs.answer(GetParam().renamedTo);
  command_cases::click(test, "btnRENAME");
  ASSERT_EQ(test.dialogs.asked().size(), 1u);
  EXPECT_EQ(test.dialogs.asked()[0].prompt, "Please enter the new name for " + name());
  EXPECT_EQ(test.dialogs.asked()[0].defaultText, name());
  EXPECT_EQ(filesOnDisk(test),
            (Files{{GetParam().renamedTo, "awkward bytes"}, {"plain", "plain bytes"}}));
}

TEST_P(AwkwardNames, CopyPutsTheSameNameInTheDestination) {
  transfer("btnCOPY");
  EXPECT_EQ(filesOnDisk(test), (Files{{name(), "awkward bytes"},
                                      {"dst/" + name(), "awkward bytes"},
                                      {"plain", "plain bytes"}}));
}

TEST_P(AwkwardNames, MoveTakesTheFileUnderTheSameName) {
  transfer("btnMOVE");
  EXPECT_EQ(filesOnDisk(test),
            (Files{{"dst/" + name(), "awkward bytes"}, {"plain", "plain bytes"}}));
  EXPECT_THAT(testing_support::mainFileNames(test), testing::ElementsAre("plain"));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, AwkwardNames, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
