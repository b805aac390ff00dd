/*
 * Checks, with tables of byte strings, how a file name is turned into text for display and back.
 * One direction must make invisible, reordering and malformed content visible and keep different
 * names different; the other must return the exact bytes, also from text edited by hand. The last
 * test takes whole lists, where names free of such content can still look alike, and checks which
 * are marked and that the stronger form separates them.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/Lookalikes.h"
#include "platform/ShownName.h"

namespace {

using platform::lookalikesAmong;
using platform::nameFromShown;
using platform::ShownForm;
using platform::shownName;
using platform::Text;

TEST(ShownName, EscapesWhatIsInvisibleReordersOrIsNotUtf8AndKeepsTheRest) {
  // In a new row, split the literal after a hex escape when the next character is a hex digit, as
  // in "\xA0" "b": the compiler would otherwise read the b into the escape. A NUL inside needs the
  // explicit length, or the text ends there.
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
      {"soft hyphen", "co\xC2\xADop", "co\\u{00AD}op"},
      {"no-break space",
       "a\xC2\xA0"
       "b",
       "a\\u{00A0}b"},
      {"ideographic space",
       "a\xE3\x80\x80"
       "b",
       "a\\u{3000}b"},
      {"variation selector", "key\xEF\xB8\x8F", "key\\u{FE0F}"},
      {"supplementary variation selector", "pin\xF3\xA0\x84\x80", "pin\\u{E0100}"},
      {"combining grapheme joiner", "x\xCD\x8F", "x\\u{034F}"},
      {"Mongolian variation selector", "memo\xE1\xA0\x8B", "memo\\u{180B}"},
      {"Hangul filler", "a\xE3\x85\xA4", "a\\u{3164}"},
      {"blanks at either end", "  report.pdf ", "\\u{0020}\\u{0020}report.pdf\\u{0020}"},
      {"blanks inside", "my report.pdf", "my report.pdf"},
      {"a decomposed letter", "cafe\xCC\x81", "cafe\xCC\x81"},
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
    // A set drops duplicates, so two names shown alike leave it smaller than the group.
    std::set<Text> shown;
    for (const Text& name : group) shown.insert(shownName(name));
    EXPECT_EQ(shown.size(), group.size()) << group.front();
  }
}

TEST(ShownName, ReadsBackToTheBytesItStandsForAlsoWhenEdited) {
  const Text awkward[] = {
      "caf\xE9.txt",     "a\\b",     "\\u{202E}", "invoice_\xE2\x80\xAEtxt.exe", " x ",
      "key\xEF\xB8\x8F", "\xFF\xFE", "plain"};
  for (const Text& name : awkward) {
    // The same reader has to undo both forms, as it is not told which one produced the text.
    EXPECT_EQ(nameFromShown(shownName(name)), name) << name;
    EXPECT_EQ(nameFromShown(shownName(name, ShownForm::TellingApart)), name) << name;
  }
  const struct {
    const char* what;
    const char* typed;
    Text bytes;
  } edits[] = {
      {"an escaped default with its extension changed", "caf\\xE9.txt_old", "caf\xE9.txt_old"},
      {"a doubled backslash", "a\\\\b.c", "a\\b.c"},
      {"a character typed as its escape", "caf\\u{e9}", "caf\xC3\xA9"},
      {"a backslash that starts no escape", "a\\b", "a\\b"},
      {"a trailing backslash", "a\\", "a\\"},
      {"an escape of no character", "\\u{D800}\\u{110000}\\u{}", "\\u{D800}\\u{110000}\\u{}"},
      {"an escape of NUL, which no name can hold", "a\\x00\\u{0}", "a\\x00\\u{0}"},
      {"a cut escape", "a\\xE", "a\\xE"},
  };
  for (const auto& edit : edits) EXPECT_EQ(nameFromShown(edit.typed), edit.bytes) << edit.what;
}

TEST(Lookalikes, NamesOfOneListThatShareALookShowWhatTellsThemApart) {
  const struct {
    const char* what;
    std::vector<Text> names;
    // One flag for each name, in the order of the list. In these cases a name in plain ASCII stays
    // unmarked even when another imitates it, and a name beyond ASCII is marked only when it
    // shares its look with another in the same list.
    std::vector<bool> tellingApart;
  } cases[] = {
      {"composed and decomposed", {"caf\xC3\xA9", "cafe\xCC\x81"}, {true, true}},
      {"a Cyrillic letter for a Latin one", {"paypal", "p\xD0\xB0ypal"}, {false, true}},
      {"Cyrillic for Latin in an ASCII name that maps through the table",
       {"modern",
        "rn\xD0\xBE"
        "dern"},
       {false, true}},
      {"a full-width letter", {"A.txt", "\xEF\xBC\xA1.txt"}, {false, true}},
      {"a lone decomposed name", {"cafe\xCC\x81", "menu"}, {false, false}},
      {"names beyond ASCII that look like no other",
       {"\xE6\x97\xA5", "\xE6\x9C\x88"},
       {false, false}},
      {"ASCII alone", {"file1", "filel"}, {false, false}},
  };
  for (const auto& c : cases) {
    // The names are fetched by index as views, so the list must outlive the call.
    EXPECT_EQ(
        lookalikesAmong(c.names.size(), [&](size_t at) { return std::string_view(c.names[at]); }),
        c.tellingApart)
        << c.what;
    std::set<Text> shown;
    // Uses the stronger form for the whole list, marked or not, so this checks the form itself
    // rather than the choice of names.
    for (const Text& name : c.names) shown.insert(shownName(name, ShownForm::TellingApart));
    EXPECT_EQ(shown.size(), c.names.size()) << c.what;
  }
}

}  // namespace
