#pragma once

#include <string_view>

#include "platform/Text.h"

namespace platform {

// How much of a name is shown as escapes.
enum class ShownForm {
  // Only what could make one name look like another on its own.
  AsItReads,
  // Also every character beyond ASCII, for names that share a look with another in the
  // same list: what tells them apart shows in both.
  TellingApart,
};

// The text a list shows for a name: its bytes as they are, except what could make one name
// look like another. A character that draws nothing or reorders the text around it
// (controls, format characters such as bidirectional marks and zero-width characters, every
// default-ignorable code point such as variation selectors and tags, line and paragraph
// separators, every space but U+0020, and U+0020 itself at either end of the name) shows as
// "\u{XXXX}", a byte that is not part of valid UTF-8 as "\xNN", and a backslash as "\\", so
// the escapes cannot be typed into a name: two different names never show alike. The result
// is always valid UTF-8. Only for display: everything done with a name uses its exact bytes.
Text shownName(const Text& bytes, ShownForm form = ShownForm::AsItReads);

// The bytes a shown text stands for: each "\xNN", "\u{X...}" and "\\" read back, so that a
// name shown with escapes and then edited keeps the bytes the user edited. A backslash that
// starts none of them, or an escape of a NUL or of no character, stands for itself.
Text nameFromShown(std::string_view shown);

}  // namespace platform
