#include <gtest/gtest.h>

#include "platform/files/DirectoryReader.h"

namespace {

using platform::Text;

TEST(NameOrder, IsCaseInsensitiveAcrossAsciiAndUnicodeWithBytesBreakingTies) {
  const struct {
    const char* name;
    std::vector<Text> given;
    std::vector<Text> expected;
  } cases[] = {
      {"case folded", {"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
      {"differs past the inline prefix",
       {"LongCommonPrefix-b.txt", "longcommonprefix-A.txt", "LongCommonPrefix-a.txt"},
       {"LongCommonPrefix-a.txt", "longcommonprefix-A.txt", "LongCommonPrefix-b.txt"}},
      {"prefix sorts first", {"abc", "ab", "ABCD", "a"}, {"a", "ab", "abc", "ABCD"}},
      {"unicode folds too",
       {"\xc3\xa4pfel", "Zebra", "\xc3\x84PFEL", "apfel"},
       {"apfel", "Zebra", "\xc3\x84PFEL", "\xc3\xa4pfel"}},
      {"bytes that are not UTF-8", {"b", "\xff", "a\xfe", "A"}, {"A", "a\xfe", "b", "\xff"}},
      {"blanks and punctuation", {"b", " a", "-z", "_a"}, {" a", "-z", "_a", "b"}},
  };
  for (const auto& c : cases) {
    auto names = c.given;
    platform::sortNamesForDisplay(names);
    EXPECT_EQ(names, c.expected) << c.name;
  }
}

}  // namespace
