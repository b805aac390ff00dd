#include "platform/ShownName.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The C0 and C1 controls and DEL, every format character (general category Cf) and the line and
// paragraph separators: none of them draws a glyph of its own, and the bidirectional ones reorder
// what stands around them.
constexpr std::array<Range, 23> kHidden = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0x0000, 0x001F},   {0x007F, 0x009F},
}};

bool hidden(char32_t code) {
  return std::any_of(kHidden.begin(), kHidden.end(),
                     [code](const Range& r) { return code >= r.first && code <= r.last; });
}

struct Decoded {
  char32_t code;
  size_t length;
};

// One strictly valid UTF-8 sequence at the start: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated tail.
std::optional<Decoded> decodeAt(const Text& bytes, size_t at) {
  const auto byte = [&](size_t i) {
    return static_cast<uint8_t>(bytes[at + i]);
  };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > bytes.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

void appendHex(Text& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Text hex;
  while (value != 0 || static_cast<int>(hex.size()) < digits) {
    hex.insert(hex.begin(), kDigits[value & 0xF]);
    value >>= 4;
  }
  out += hex;
}

}  // namespace

Text shownName(const Text& bytes) {
  Text shown;
  shown.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    // Most names are plain printable ASCII, which shows as it is.
    if (const char c = bytes[at]; c >= 0x20 && c < 0x7F && c != '\\') {
      shown += c;
      ++at;
      continue;
    }
    const auto decoded = decodeAt(bytes, at);
    if (!decoded) {
      shown += "\\x";
      appendHex(shown, static_cast<uint8_t>(bytes[at]), 2);
      ++at;
      continue;
    }
    if (decoded->code == '\\') {
      shown += "\\\\";
    } else if (hidden(decoded->code)) {
      shown += "\\u{";
      appendHex(shown, decoded->code, 4);
      shown += '}';
    } else {
      shown.append(bytes, at, decoded->length);
    }
    at += decoded->length;
  }
  return shown;
}

}  // namespace platform
