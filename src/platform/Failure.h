#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one signal every platform operation gives when it cannot be carried out. Handlers rely
// on the signal alone; the message, "context: reason", is kept for the trace on standard
// error: the operation and its paths, then the OS's words.
class Failure : public std::runtime_error {
 public:
  // A message of the form "context: reason"; one without ": " is all reason.
  explicit Failure(const std::string& message);
  Failure(const std::string& context, const std::string& reason);
  // What went wrong without the context: the OS's message or the service's own words.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Throws a Failure that carries strerror(errno) behind the given context.
[[noreturn]] void failWithErrno(const std::string& context);
[[noreturn]] void failWithErrno(const std::string& context, int error);

// The failure as one line for standard error, "tarnwick: ...", with the names in it shown as
// the lists show them: a newline, another control character or a byte that is not UTF-8 is
// written as an escape, so that no name can break the line or garble a terminal.
std::string traceLine(const Failure& failure);

// Writes the trace line of a failure to standard error.
void trace(const Failure& failure);

}  // namespace platform
