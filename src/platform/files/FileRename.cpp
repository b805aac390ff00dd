#include "platform/files/FileRename.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileStatus.h"
#include "platform/files/copy/TemporaryFile.h"

namespace platform {
namespace {

constexpr const char* kContext = "Rename";

struct stat directoryStatus(int directory) {
  struct stat status {};
  if (::fstat(directory, &status) != 0) failWithErrno(kContext);
  return status;
}

void refuseDirectory(int directory, const char* name) {
  if (S_ISDIR(entryStatusAt(directory, name, kContext).st_mode))
    throw Failure("Rename: is a directory");
}

bool flagRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool hardLinksRefused(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
         error == EMLINK;
}

// Links the new name to the old file; false where the file system has no hard links.
bool linkNewName(int oldDirectory, const char* oldName, int newDirectory, const char* newName) {
  if (::linkat(oldDirectory, oldName, newDirectory, newName, 0) == 0) return true;
  if (hardLinksRefused(errno)) return false;
  failWithErrno(kContext);
}

void unlinkOldName(int oldDirectory, const char* oldName, int newDirectory, const char* newName) {
  if (::unlinkat(oldDirectory, oldName, 0) == 0) return;
  const int error = errno;
  ::unlinkat(newDirectory, newName, 0);
  failWithErrno(kContext, error);
}

// Holds a name taken with an exclusive create, so that no other process can take it, until
// a rename puts a file over it; removed again on any failure.
class Placeholder {
 public:
  // Takes the name; false when it is taken already.
  bool take(int directory, const char* name) {
    file_.reset(::openat(directory, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0));
    if (file_.get() < 0) {
      if (errno == EEXIST) return false;
      failWithErrno(kContext);
    }
    directory_ = directory;
    name_ = name;
    return true;
  }
  // The rename over the placeholder has put the file there.
  void filled() { name_.clear(); }
  ~Placeholder() {
    if (name_.empty()) return;
    // Only the very placeholder goes, not a file someone else put at the name meanwhile.
    struct stat standing {
    }, own{};
    if (::fstatat(directory_, name_.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(file_.get(), &own) == 0 && sameFile(standing, own))
      ::unlinkat(directory_, name_.c_str(), 0);
  }

 private:
  FileDescriptor file_;
  int directory_ = -1;
  std::string name_;
};

// For file systems with neither a no-replace rename nor hard links: the new name is taken
// first with an exclusive create, so a file another process makes there meanwhile fails the
// rename instead of being replaced, and the rename then goes over the empty placeholder.
// False when the new name is taken.
bool renameOverPlaceholder(int oldDirectory, const char* oldName, int newDirectory,
                           const char* newName) {
  Placeholder placeholder;
  if (!placeholder.take(newDirectory, newName)) return false;
  if (::renameat(oldDirectory, oldName, newDirectory, newName) != 0) failWithErrno(kContext);
  placeholder.filled();
  return true;
}

void renameIfFree(int oldDirectory, const char* oldName, int newDirectory, const char* newName) {
  if (!renameOverPlaceholder(oldDirectory, oldName, newDirectory, newName))
    failWithErrno(kContext, EEXIST);
}

bool sameLettersIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

bool listed(int directory, const char* name) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWithErrno(kContext);
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    ::close(fd);
    failWithErrno(kContext);
  }
  bool found = false;
  while (const dirent* entry = ::readdir(stream))
    if (std::strcmp(entry->d_name, name) == 0) {
      found = true;
      break;
    }
  ::closedir(stream);
  return found;
}

// Whether the new name finds the old entry under another spelling. Most file systems give one
// file one inode number; FUSE file systems may number each name looked up anew, so there the
// new name counts as the old entry's when it differs only in the case of ASCII letters (which
// every case-insensitive file system folds) and no entry of exactly that name is listed.
bool sameEntry(int oldDirectory, const struct stat& oldStat, const char* oldName, int newDirectory,
               const struct stat& newStat, const char* newName) {
  if (sameFile(oldStat, newStat)) return true;
  return sameFile(directoryStatus(oldDirectory), directoryStatus(newDirectory)) &&
         sameLettersIgnoringCase(oldName, newName) && !listed(newDirectory, newName);
}

// Renames within the directory unless the new name is taken; false when it is.
bool renameUnlessTaken(int directory, const char* from, const char* to) {
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (!flagRefused(errno)) failWithErrno(kContext);
  return renameOverPlaceholder(directory, from, directory, to);
}

// Gives the entry another spelling of its name by way of a free temporary name, for the file
// systems on which rename(2) from one spelling to another changes nothing (the kernel's ext4
// with casefold, vfat). The file has one name at every moment.
void respell(int directory, const char* oldName, const char* newName) {
  const std::string temporary = underUniqueName(
      [&](const std::string& name) { return renameUnlessTaken(directory, oldName, name.c_str()); });
  try {
    if (renameUnlessTaken(directory, temporary.c_str(), newName)) return;
    failWithErrno(kContext, EEXIST);
  } catch (...) {
    try {
      renameUnlessTaken(directory, temporary.c_str(), oldName);
    } catch (const Failure&) {
      // The file keeps the temporary name; the first failure is the one to tell.
    }
    throw;
  }
}

}  // namespace

// link(2) refuses to replace just as RENAME_NOREPLACE does, so neither way ever destroys the
// file that holds the new name.
void renameByLinkingAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName) {
  refuseDirectory(oldDirectory, oldName);
  if (!linkNewName(oldDirectory, oldName, newDirectory, newName)) failWithErrno(kContext, EPERM);
  unlinkOldName(oldDirectory, oldName, newDirectory, newName);
}

void renameWhereFreeAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName) {
  refuseDirectory(oldDirectory, oldName);
  renameIfFree(oldDirectory, oldName, newDirectory, newName);
}

void renameFileAt(int oldDirectory, const char* oldName, int newDirectory, const char* newName) {
  const struct stat oldStat = entryStatusAt(oldDirectory, oldName, kContext);
  if (S_ISDIR(oldStat.st_mode)) throw Failure("Rename: is a directory");
  if (std::strcmp(oldName, newName) == 0 &&
      sameFile(directoryStatus(oldDirectory), directoryStatus(newDirectory)))
    return;
  struct stat newStat {};
  if (::fstatat(newDirectory, newName, &newStat, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameEntry(oldDirectory, oldStat, oldName, newDirectory, newStat, newName)) {
    // Another spelling of the same entry takes the new spelling; where the names are two hard
    // links of one file, rename(2) leaves both as they are.
    if (::renameat(oldDirectory, oldName, newDirectory, newName) != 0) failWithErrno(kContext);
    if (sameFile(directoryStatus(oldDirectory), directoryStatus(newDirectory)) &&
        !listed(newDirectory, newName))
      respell(newDirectory, oldName, newName);
    return;
  }
  if (::renameat2(oldDirectory, oldName, newDirectory, newName, RENAME_NOREPLACE) == 0) return;
  if (!flagRefused(errno)) failWithErrno(kContext);
  if (linkNewName(oldDirectory, oldName, newDirectory, newName)) {
    unlinkOldName(oldDirectory, oldName, newDirectory, newName);
    return;
  }
  renameIfFree(oldDirectory, oldName, newDirectory, newName);
}

}  // namespace platform
