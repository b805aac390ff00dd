/*
 * Turns a path into an open directory and the last name in it, reusing a directory kept under the
 * same text while holds stand and dropping them all with the last hold.
 */
#include "platform/files/HeldDirectories.h"

#include <sys/stat.h>

#include "platform/Failure.h"
#include "platform/files/EntryPath.h"

namespace platform {

void HeldDirectories::release() {
  // An extra release leaves the count at 0; at -1, the next hold would keep nothing.
  if (holds_ > 0 && --holds_ == 0) held_.clear();
}

HeldDirectories::Entry HeldDirectories::entryOf(const char* path, const char* context,
                                                FileDescriptor& scratch) {
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  const bool keep = holds_ > 0 && slash != std::string::npos;
  if (keep) {
    const std::string_view directoryText(whole.data(), slash);
    for (const Held& held : held_)
      if (held.directoryText == directoryText) {
        std::string name = whole.substr(slash + 1);
        // With "a/b" held, "a/b/" matches it and leaves no name.
        if (name.empty()) throw Failure(std::string(context) + ": the path names a directory");
        return {held.directory.get(), held.identity, std::move(name)};
      }
  }
  EntryPath entry = openEntryPath(path, context);
  struct stat status {};
  if (::fstat(entry.directory.get(), &status) != 0) failWithErrno(context);
  const DirectoryIdentity identity{status.st_dev, status.st_ino};
  // Read before the move below hands the descriptor to held_ or scratch.
  const int directory = entry.directory.get();
  if (keep)
    held_.push_back({whole.substr(0, slash), std::move(entry.directory), identity});
  else
    scratch = std::move(entry.directory);
  return {directory, identity, std::move(entry.name)};
}

}  // namespace platform
