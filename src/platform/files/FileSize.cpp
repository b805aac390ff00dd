#include "platform/files/FileSize.h"

#include <sys/stat.h>

#include <chrono>

#include "platform/Failure.h"
#include "platform/files/OffThread.h"

namespace platform {
namespace {

// An estimate is not worth a wait: a look that gets no answer in this time counts as 0, and
// while it is stuck the other files of its directory count as 0 at once.
constexpr auto kLookTime = std::chrono::milliseconds(250);

Text directoryPart(const Text& path) {
  const size_t slash = path.rfind('/');
  return slash == Text::npos ? Text(".") : path.substr(0, slash);
}

}  // namespace

std::uint64_t regularFileSize(const Text& path) try {
  OffThreadOptions options;
  options.answerTime = kLookTime;
  options.key = "size in " + directoryPart(path);
  return runOffThread(
      "Size of " + path,
      [path]() -> std::uint64_t {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
        return static_cast<std::uint64_t>(status.st_size);
      },
      options);
} catch (const Failure&) {
  return 0;
}

}  // namespace platform
