#pragma once

#include <deque>
#include <vector>

#include "platform/toolkit/Dialogs.h"

namespace testing_support {

using platform::Text;

// Stands in for the user at every message box and input prompt: answers come from a script,
// and each question asked is recorded. A question the script did not expect fails the test.
class ScriptedDialogs : public platform::Dialogs {
 public:
  struct Question {
    enum class Kind { MessageBox, InputBox } kind;
    Text prompt;
    Text title;
    int buttons = 0;
    Text defaultText;
  };

  void answer(int code) { codes_.push_back(code); }
  void answer(const Text& text) { texts_.push_back(text); }
  void answer(const char* text) { texts_.push_back(Text(text)); }

  int messageBox(const Text& prompt, int buttons, const Text& title) override;
  Text inputBox(const Text& prompt, const Text& title, const Text& defaultText) override;

  const std::vector<Question>& asked() const { return asked_; }
  bool allAnswersUsed() const { return codes_.empty() && texts_.empty(); }

 private:
  std::deque<int> codes_;
  std::deque<Text> texts_;
  std::vector<Question> asked_;
};

}  // namespace testing_support
