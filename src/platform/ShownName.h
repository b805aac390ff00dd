#pragma once

#include "platform/Text.h"

namespace platform {

// The text a list shows for a name: its bytes as they are, except what could make one name
// look like another. A character that is invisible or reorders the text around it (controls,
// bidirectional marks, embeddings, overrides and isolates, zero-width and other format
// characters, line and paragraph separators) shows as "\u{XXXX}", a byte that is not part of
// valid UTF-8 as "\xNN", and a backslash as "\\", so the escapes cannot be typed into a name:
// two different names never show alike. The result is always valid UTF-8. Only for display:
// everything done with a name uses its exact bytes.
Text shownName(const Text& bytes);

}  // namespace platform
