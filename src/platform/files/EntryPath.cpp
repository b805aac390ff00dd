#include "platform/files/EntryPath.h"

#include <fcntl.h>

#include <string>

#include "platform/Failure.h"

namespace platform {

EntryPath openEntryPath(const char* path, const char* context) {
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  EntryPath entry{FileDescriptor(), slash == std::string::npos ? whole : whole.substr(slash + 1)};
  if (entry.name.empty()) throw Failure(std::string(context) + ": the path names a directory");
  entry.directory.reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (entry.directory.get() < 0) failWithErrno(context);
  return entry;
}

}  // namespace platform
