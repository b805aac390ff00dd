#include "platform/files/EntryPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/ShownDirectories.h"
#include "platform/files/TrustedLinks.h"

namespace platform {
namespace {

// The directory part of a path cut at the separator at `slash`, without closing separators:
// what a list holds as its path.
std::string directoryBefore(const std::string& path, size_t slash) {
  if (slash == std::string::npos) return ".";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? "/" : path.substr(0, end);
}

// A directory opened only as a place to look names up in, so one the user may enter but not
// list still serves.
FileDescriptor openDirectory(int at, const std::string& name, int flags, const char* context) {
  FileDescriptor directory(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
  if (directory.get() < 0) failWithErrno(context);
  return directory;
}

FileDescriptor openDirectory(int at, const std::string& name, DirectoryUse use,
                             const char* context) {
  if (use == DirectoryUse::LookUpAndFlush) {
    FileDescriptor readable(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0 || errno != EACCES) {
      if (readable.get() < 0) failWithErrno(context);
      return readable;
    }
  }
  return openDirectory(at, name, 0, context);
}

FileDescriptor openShownDirectory(const std::string& path,
                                  const std::vector<DirectoryIdentity>& shown, DirectoryUse use,
                                  const char* context) {
  FileDescriptor directory = openDirectory(AT_FDCWD, path, use, context);
  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) failWithErrno(context);
  const DirectoryIdentity now{status.st_dev, status.st_ino};
  for (const DirectoryIdentity& identity : shown)
    if (identity != now)
      throw Failure(std::string(context) + ": " + path + " is no longer the directory shown");
  return directory;
}

// The steps of the rest but its last are walked one at a time from the directory, through
// symbolic links only where the user may trust them: another user may have put one on the
// way since the name was typed.
EntryPath walkFrom(FileDescriptor directory, const std::string& rest, const char* context) {
  size_t from = 0;
  for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', from)) {
    if (slash > from)
      directory = openTrustedDirectory(directory.get(), rest.substr(from, slash - from), context);
    from = slash + 1;
  }
  EntryPath entry{std::move(directory), rest.substr(from)};
  if (entry.name.empty()) throw Failure(std::string(context) + ": the path names a directory");
  return entry;
}

}  // namespace

// The path is a list's directory joined with a name, and the name a user types may hold
// separators, so the deepest directory a list shows that starts the path is the one meant.
// It is opened once and must be the very directory the lists read: one renamed away, with
// something else put at its path, fails the operation before it touches anything.
EntryPath openEntryPath(const char* path, const char* context, DirectoryUse use) {
  const std::string whole(path);
  for (size_t slash = whole.rfind('/'); slash != std::string::npos;
       slash = slash == 0 ? std::string::npos : whole.rfind('/', slash - 1)) {
    const std::string directory = directoryBefore(whole, slash);
    const std::vector<DirectoryIdentity> shown = shownIdentitiesOf(directory);
    if (!shown.empty())
      return walkFrom(openShownDirectory(directory, shown, use, context), whole.substr(slash + 1),
                      context);
  }
  // No list shows it, as when the services are called on their own: the path's own
  // directory, opened once.
  const size_t slash = whole.rfind('/');
  return walkFrom(openDirectory(AT_FDCWD, directoryBefore(whole, slash), use, context),
                  slash == std::string::npos ? whole : whole.substr(slash + 1), context);
}

}  // namespace platform
