/*
 * Each question is recorded before its answer is looked up, so an unexpected one is listed too.
 * Codes and texts wait in separate queues, each used from the front.
 */
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace testing_support {

int ScriptedDialogs::messageBox(const Text& prompt, int buttons, const Text& title) {
  asked_.push_back({Question::Kind::MessageBox, prompt, title, buttons, {}});
  if (codes_.empty()) {
    ADD_FAILURE() << "unexpected message box: " << title << ": " << prompt;
    // ADD_FAILURE does not stop the test, so the caller still needs an answer: No to a yes/no box,
    // OK to others.
    return buttons == platform::kButtonsYesNo ? platform::kAnswerNo : platform::kAnswerOk;
  }
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

Text ScriptedDialogs::inputBox(const Text& prompt, const Text& title, const Text& defaultText) {
  asked_.push_back({Question::Kind::InputBox, prompt, title, 0, defaultText});
  if (texts_.empty()) {
    ADD_FAILURE() << "unexpected input prompt: " << title << ": " << prompt;
    return {};
  }
  Text text = texts_.front();
  texts_.pop_front();
  return text;
}

}  // namespace testing_support
