#include <gtest/gtest.h>

#include <set>

#include "platform/ShownName.h"

namespace {

using platform::shownName;
using platform::Text;

TEST(ShownName, EscapesWhatIsInvisibleReordersOrIsNotUtf8AndKeepsTheRest) {
  const struct {
    const char* name;
    Text bytes;
    Text shown;
  } cases[] = {
      {"plain", "report.txt", "report.txt"},
      {"letters beyond ASCII", "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x93\x81",
       "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x93\x81"},
      {"right-to-left override", "invoice_\xE2\x80\xAEtxt.exe", "invoice_\\u{202E}txt.exe"},
      {"zero-width space", "important\xE2\x80\x8B.doc", "important\\u{200B}.doc"},
      {"byte order mark", "\xEF\xBB\xBFx", "\\u{FEFF}x"},
      {"arabic letter mark", "a\xD8\x9C", "a\\u{061C}"},
      {"isolates", "\xE2\x81\xA6\xE2\x81\xA9", "\\u{2066}\\u{2069}"},
      {"word joiner",
       "a\xE2\x81\xA0"
       "b",
       "a\\u{2060}b"},
      {"tag character", "a\xF3\xA0\x80\x81", "a\\u{E0001}"},
      {"newline, tab, escape", "a\nb\tc\x1B", "a\\u{000A}b\\u{0009}c\\u{001B}"},
      {"DEL and a C1 control",
       "a\x7F"
       "b\xC2\x85",
       "a\\u{007F}b\\u{0085}"},
      {"line separator", "a\xE2\x80\xA8", "a\\u{2028}"},
      {"a byte that is not UTF-8", "caf\xE9", "caf\\xE9"},
      {"a lone continuation byte", "\x80x", "\\x80x"},
      {"a truncated sequence", "a\xE2\x82", "a\\xE2\\x82"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a backslash", "a\\b", "a\\\\b"},
      {"what looks like an escape", "\\u{202E}", "\\\\u{202E}"},
      {"a NUL inside", Text("a\0b", 3), "a\\u{0000}b"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.bytes), c.shown) << c.name;
}

TEST(ShownName, NamesThatImitateOthersShowDifferently) {
  const std::vector<std::vector<Text>> lookalikes = {
      {"invoice_exe.txt", "invoice_\xE2\x80\xAEtxt.exe"},
      {"photosj.png", "photo\xE2\x80\xAEgnp.js"},
      {"important.doc", "important\xE2\x80\x8B.doc"},
      {"caf\xE9", "caf\xE8", "caf\xEF\xBF\xBD", "caf?"},
      // A name spelling out an escape never shows as the character it escapes.
      {"a\xE2\x80\x8B", "a\\u{200B}", "a\\\\u{200B}"},
      {"a\xE9", "a\\xE9", "a\\\\xE9"},
  };
  for (const auto& group : lookalikes) {
    std::set<Text> shown;
    for (const Text& name : group) shown.insert(shownName(name));
    EXPECT_EQ(shown.size(), group.size()) << group.front();
  }
}

}  // namespace
