#include "platform/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kSeparator = ": ";

std::string reasonOf(const std::string& message) {
  const auto at = message.find(kSeparator);
  return at == std::string::npos ? message : message.substr(at + kSeparator.size());
}

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

void appendEscaped(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      line += "\\\\";
    } else if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\t') {
      line += "\\t";
    } else if (byte >= 0x20 && byte < 0x7F) {
      line += static_cast<char>(byte);
    } else if (const std::size_t length = byte >= 0x80 ? utf8Length(text, at) : 0) {
      line.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    }
    ++at;
  }
}

}  // namespace

Failure::Failure(const std::string& message)
    : std::runtime_error(message), reason_(reasonOf(message)) {}

Failure::Failure(const std::string& context, const std::string& reason)
    : std::runtime_error(context + std::string(kSeparator) + reason), reason_(reason) {}

void failWithErrno(const std::string& context) {
  failWithErrno(context, errno);
}

void failWithErrno(const std::string& context, int error) {
  throw Failure(context, std::strerror(error));
}

std::string traceLine(const Failure& failure) {
  std::string line = "tarnwick: ";
  appendEscaped(line, failure.what());
  return line;
}

void trace(const Failure& failure) {
  const std::string line = traceLine(failure) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
