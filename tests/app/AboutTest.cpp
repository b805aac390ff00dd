/*
 * Clicks btnABOUT on the main window and checks the message box this asks for. An answer is queued
 * in the scripted dialogs before a click, and the question they record is read back afterwards.
 * One test splits its prompt at double carriage returns and compares the parts with the expected
 * paragraphs; the other compares the prompts of two clicks with each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

#include "support/ChooserSession.h"

namespace {

using testing_support::TestProgram;
using testing_support::Text;

// The third entry is empty and the fourth a single space, so between the second and the last the
// prompt must hold four carriage returns, a space and two more.
const Text kParagraphs[] = {
    "The Tarnwick developers Made This...",
    " Version 1.0 was originaly created for a good friend because he wanted it, and was "
    "completed on September 16,1996. Version 1.1 was completed on September 25, 1996, and added "
    "more functionality to the program. Version 95 was completed on October 4th, 1996 and added "
    "long file name support to the program.",
    "",
    " ",
    "That being said if you have something you would like added to it E-mail me "
    "at " TARNWICK_CONTACT_ADDRESS
    " and if I have time and its practical I will add it. If you need help "
    "E-mail me at the same address and I will help you as best I can time permitting.",
};

// Empty parts are kept: "a\r\r\r\rb" gives "a", "" and "b". What follows the last break is added
// after the loop, so a text without a break comes back as one part.
std::vector<Text> splitAtParagraphBreaks(const Text& text) {
  std::vector<Text> parts;
  size_t start = 0;
  for (size_t found; (found = text.find("\r\r", start)) != Text::npos; start = found + 2)
    parts.push_back(text.substr(start, found - start));
  parts.push_back(text.substr(start));
  return parts;
}

TEST(About, ShowsTheFiveParagraphsTwoCarriageReturnsApartUnderItsTitleWithOkAlone) {
  TestProgram test;
  test.dialogs.answer(platform::kAnswerOk);
  QTest::mouseClick(testing_support::controlOf(test.main().window, "btnABOUT"), Qt::LeftButton);
  ASSERT_EQ(test.dialogs.asked().size(), 1u);
  const auto& question = test.dialogs.asked().front();
  EXPECT_EQ(question.kind, testing_support::ScriptedDialogs::Question::Kind::MessageBox);
  EXPECT_EQ(question.title, "About: Tarnwick Version 95");
  EXPECT_EQ(question.buttons, platform::kButtonsOk);

  const std::vector<Text> paragraphs = splitAtParagraphBreaks(question.prompt);
  ASSERT_EQ(paragraphs.size(), std::size(kParagraphs));
  for (size_t index = 0; index < paragraphs.size(); ++index)
    EXPECT_EQ(paragraphs[index], kParagraphs[index]) << "paragraph " << index + 1;
  EXPECT_EQ(question.prompt.find('\n'), Text::npos);
  // Five paragraphs have four breaks of two, 4 * 2 = 8, so no carriage return stands inside a
  // paragraph.
  EXPECT_EQ(std::count(question.prompt.begin(), question.prompt.end(), '\r'), 8);
  EXPECT_TRUE(test.files.calls().empty());
}

TEST(About, ShowsTheSameTextEveryTime) {
  TestProgram test;
  test.dialogs.answer(platform::kAnswerOk);
  test.dialogs.answer(platform::kAnswerOk);
  QWidget* about = testing_support::controlOf(test.main().window, "btnABOUT");
  QTest::mouseClick(about, Qt::LeftButton);
  QTest::mouseClick(about, Qt::LeftButton);
  ASSERT_EQ(test.dialogs.asked().size(), 2u);
  EXPECT_EQ(test.dialogs.asked()[0].prompt, test.dialogs.asked()[1].prompt);
  EXPECT_TRUE(test.dialogs.allAnswersUsed());
}

}  // namespace
