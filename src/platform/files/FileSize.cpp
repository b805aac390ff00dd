#include "platform/files/FileSize.h"

#include <sys/stat.h>

namespace platform {

std::uint64_t regularFileSize(const Text& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace platform
