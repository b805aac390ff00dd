#include "platform/Failure.h"

#include <cerrno>
#include <cstring>

namespace platform {

void failWithErrno(const std::string& context) {
  failWithErrno(context, errno);
}

void failWithErrno(const std::string& context, int error) {
  throw Failure(context + ": " + std::strerror(error));
}

}  // namespace platform
