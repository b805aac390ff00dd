#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace testing_support {

int ScriptedDialogs::messageBox(const Text& prompt, int buttons, const Text& title) {
  asked_.push_back({Question::Kind::MessageBox, prompt, title, buttons, {}});
  if (answers_.empty() || !std::holds_alternative<int>(answers_.front())) {
    ADD_FAILURE() << "unexpected message box: " << title << ": " << prompt;
    return buttons == platform::kButtonsYesNo ? platform::kAnswerNo : platform::kAnswerOk;
  }
  const int code = std::get<int>(answers_.front());
  answers_.pop_front();
  return code;
}

Text ScriptedDialogs::inputBox(const Text& prompt, const Text& title, const Text& defaultText) {
  asked_.push_back({Question::Kind::InputBox, prompt, title, 0, defaultText});
  if (answers_.empty() || !std::holds_alternative<Text>(answers_.front())) {
    ADD_FAILURE() << "unexpected input prompt: " << title << ": " << prompt;
    return {};
  }
  Text text = std::get<Text>(answers_.front());
  answers_.pop_front();
  return text;
}

}  // namespace testing_support
