#include "platform/ShownName.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <optional>

namespace platform {
namespace {

// Characters that draw no glyph of their own, or reorder what stands around them, or pass for
// a plain space: the controls, the format characters, every default-ignorable code point, the
// line and paragraph separators and every space but U+0020.
bool hidden(char32_t code) {
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return code != U' ';
    default:
      return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  }
}

struct Decoded {
  char32_t code;
  size_t length;
};

// One strictly valid UTF-8 sequence at the start: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated tail.
std::optional<Decoded> decodeAt(std::string_view bytes, size_t at) {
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

void appendEscaped(Text& out, char32_t code) {
  out += "\\u{";
  appendHex(out, code, 4);
  out += '}';
}

void appendUtf8(Text& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<uint32_t> hexValue(std::string_view digits) {
  uint32_t value = 0;
  for (const char digit : digits) {
    const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                       : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                       : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                                                      : -1;
    if (nibble < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(nibble);
  }
  return value;
}

struct ReadBack {
  Text bytes;
  size_t length;  // of the escape, from its backslash
};

// The escape that starts at a backslash, when it is one that shownName writes.
std::optional<ReadBack> escapeAt(std::string_view shown, size_t at) {
  const std::string_view rest = shown.substr(at + 1);
  if (rest.starts_with('\\')) return ReadBack{"\\", 2};
  if (rest.starts_with('x') && rest.size() >= 3) {
    const auto value = hexValue(rest.substr(1, 2));
    if (value && *value != 0) return ReadBack{Text(1, static_cast<char>(*value)), 4};
  }
  if (rest.starts_with("u{")) {
    const size_t close = rest.find('}');
    if (close == std::string_view::npos || close < 3 || close > 8) return std::nullopt;
    const auto value = hexValue(rest.substr(2, close - 2));
    if (!value || *value == 0 || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
      return std::nullopt;
    Text bytes;
    appendUtf8(bytes, *value);
    return ReadBack{bytes, close + 2};
  }
  return std::nullopt;
}

}  // namespace

Text shownName(const Text& bytes, ShownForm form) {
  // The blanks at either end, which would otherwise show as nothing at all.
  const size_t firstNonBlank = bytes.find_first_not_of(' ');
  const size_t endOfNonBlank = firstNonBlank == Text::npos ? 0 : bytes.find_last_not_of(' ') + 1;
  const auto blankAtAnEnd = [&](size_t at) {
    return at < firstNonBlank || at >= endOfNonBlank;
  };
  Text shown;
  shown.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    // Most names are plain printable ASCII, which shows as it is.
    if (const char c = bytes[at]; c > 0x20 && c < 0x7F && c != '\\') {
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
    const char32_t code = decoded->code;
    if (code == '\\') {
      shown += "\\\\";
    } else if (code == ' ' ? blankAtAnEnd(at)
                           : hidden(code) || (form == ShownForm::TellingApart && code >= 0x80)) {
      appendEscaped(shown, code);
    } else {
      shown.append(bytes, at, decoded->length);
    }
    at += decoded->length;
  }
  return shown;
}

Text nameFromShown(std::string_view shown) {
  Text bytes;
  bytes.reserve(shown.size());
  for (size_t at = 0; at < shown.size();) {
    if (shown[at] == '\\') {
      if (const auto escape = escapeAt(shown, at)) {
        bytes += escape->bytes;
        at += escape->length;
        continue;
      }
    }
    bytes += shown[at++];
  }
  return bytes;
}

}  // namespace platform
