#include "platform/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ShownName.h"

namespace platform {
namespace {

constexpr std::string_view kSeparator = ": ";

std::string reasonOf(const std::string& message) {
  const auto at = message.find(kSeparator);
  return at == std::string::npos ? message : message.substr(at + kSeparator.size());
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
  return "tarnwick: " + shownName(failure.what());
}

void trace(const Failure& failure) {
  const std::string line = traceLine(failure) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
