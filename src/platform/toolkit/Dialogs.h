#pragma once

#include "platform/Text.h"

namespace platform {

// Buttons codes and answers of the message box.
inline constexpr int kButtonsOk = 0;
inline constexpr int kButtonsYesNo = 4;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Carriage return: in a prompt it starts a new line.
inline constexpr char kCarriageReturn = '\r';

// The modal questions the program asks; behind an interface so tests can script answers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Returns the answer code of the pressed button.
  virtual int messageBox(const Text& prompt, int buttons, const Text& title) = 0;
  // Returns the field's text when the user confirms, the empty text when the user cancels.
  virtual Text inputBox(const Text& prompt, const Text& title, const Text& defaultText) = 0;
};

class QtDialogs : public Dialogs {
 public:
  int messageBox(const Text& prompt, int buttons, const Text& title) override;
  Text inputBox(const Text& prompt, const Text& title, const Text& defaultText) override;
};

}  // namespace platform
