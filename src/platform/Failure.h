#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one signal every platform operation gives when it cannot be carried out. Handlers rely
// on the signal alone; the message is the OS's words, kept for diagnostics.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a Failure that carries strerror(errno) behind the given context.
[[noreturn]] void failWithErrno(const std::string& context);
[[noreturn]] void failWithErrno(const std::string& context, int error);

}  // namespace platform
