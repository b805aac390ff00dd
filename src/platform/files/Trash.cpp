/*
 * Moves a directory entry into a trash by renaming it, with a record of where it came from.
 * moveToTrashAt looks the entry up, trashesFor opens the trashes that might take it, and moveInto
 * tries them in turn. The record is written to info/ before the entry goes to files/, so a trashed
 * entry does not stand there without its origin; if the move then fails, the record is removed
 * again. Reasons why trashes could not be opened, or lie on another file system, are gathered for
 * the failure thrown when none takes the entry.
 */
#include "platform/files/Trash.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileRename.h"

namespace platform {
namespace {

constexpr const char* kContext = "Trash";
constexpr const char* kInfoSuffix = ".trashinfo";
// Attempts count from 1, so the last name tried ends in ".1000".
constexpr int kNameAttempts = 1000;

// A trash that can take entries: its files/ and info/ open, and how its records name a path.
struct TrashDirectory {
  // Used for reports and messages; the work itself goes through the two descriptors.
  std::string path;
  FileDescriptor files;
  FileDescriptor info;
  // A trash at a file system's top records paths relative to that top.
  std::string top;
};

struct stat statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) failWithErrno(kContext);
  return status;
}

std::string pathOfOpen(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char path[PATH_MAX];
  // readlink adds no closing NUL and does not tell when it cut the path short. Hence the string is
  // built from the length, and a result that fills the whole buffer is refused.
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) failWithErrno(kContext);
  return std::string(path, static_cast<size_t>(length));
}

// EINVAL: the file system has no flush for this kind of file; there is nothing to wait for.
void flush(int fd) {
  int result = ::fsync(fd);
  if (result != 0 && errno == EBADF) {
    // A directory opened only to look names up in (O_PATH) cannot be flushed itself.
    const FileDescriptor readable(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() < 0) failWithErrno(kContext);
    result = ::fsync(readable.get());
  }
  if (result != 0 && errno != EINVAL) failWithErrno(kContext);
}

// A directory of the trash, made where missing: it must be a real directory of the user's,
// closed to others where it was made here, never a link planted by someone else.
FileDescriptor ownDirectoryAt(int parent, const char* name) {
  // Making it first and accepting EEXIST, rather than looking first, lets two programs do this at
  // once. The parent is flushed only when it gained a name.
  if (::mkdirat(parent, name, 0700) == 0) {
    flush(parent);
  } else if (errno != EEXIST) {
    failWithErrno(std::string(kContext) + ": " + name);
  }
  FileDescriptor directory(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) failWithErrno(std::string(kContext) + ": " + name);
  // Asked of the open descriptor, so the directory checked is the very one used afterwards.
  if (statusOf(directory.get()).st_uid != ::geteuid())
    throw Failure(kContext, std::string(name) + " belongs to another user");
  return directory;
}

TrashDirectory trashIn(FileDescriptor trash, std::string path) {
  // The top stays empty, which makes recordedPathOf keep full paths; trashesFor sets it for the
  // trashes at a file system's top.
  TrashDirectory opened{std::move(path), ownDirectoryAt(trash.get(), "files"),
                        ownDirectoryAt(trash.get(), "info"), ""};
  return opened;
}

std::string dataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute value counts; unset, empty or relative, it gives way to HOME and then to the
  // user's password entry. With HOME=/home/u the result is /home/u/.local/share.
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_dir) throw Failure(kContext, "the user has no home directory");
    home = user->pw_dir;
  }
  return std::string(home) + "/.local/share";
}

// The device the path lies on, or would lie on once made: that of its nearest existing part.
dev_t deviceOf(std::string path) {
  struct stat status {};
  // Cuts one name off the end until something exists. For /home/u/.local/share/Trash where only
  // /home/u exists, three names go and the device of /home/u is the answer. The root ends the
  // climb, so the loop cannot run on.
  while (::stat(path.c_str(), &status) != 0) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
      path = "/";
    else
      path.resize(slash);
    if (path == "/") {
      if (::stat("/", &status) != 0) failWithErrno(kContext);
      break;
    }
  }
  return status.st_dev;
}

FileDescriptor directoriesMadeAlong(const std::string& path) {
  FileDescriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Skips the leading slash, so the path must be absolute. "/a//b" gives the parts "a", "" and
  // "b", and the empty one is passed over.
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (::mkdirat(at.get(), part.c_str(), 0700) != 0 && errno != EEXIST)
      failWithErrno(std::string(kContext) + ": " + path);
    // Links are followed here, unlike in ownDirectoryAt, so a home directory reached through a
    // link works.
    FileDescriptor next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) failWithErrno(std::string(kContext) + ": " + path);
    at = std::move(next);
  }
  return at;
}

TrashDirectory homeTrash(const std::string& path) {
  FileDescriptor trash = directoriesMadeAlong(path);
  return trashIn(std::move(trash), path);
}

// The top of the file system the open directory lies on: the last directory upwards before
// the device changes.
FileDescriptor topOf(int directory) {
  // O_PATH lets the climb pass through directories the user may not read. The descriptor returned
  // is of that kind too, and flush reopens it for reading when a trash is made in it.
  FileDescriptor at(::openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) failWithErrno(kContext);
  struct stat here = statusOf(at.get());
  for (;;) {
    FileDescriptor parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) failWithErrno(kContext);
    const struct stat above = statusOf(parent.get());
    // Another device above means this directory is where the file system is mounted. The same
    // inode above means the root, whose ".." is itself.
    if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) return at;
    at = std::move(parent);
    here = above;
  }
}

// $topdir/.Trash/$uid, where $topdir/.Trash is a sticky directory and no link; the shared
// trash of an administrator's making is never made here.
std::optional<TrashDirectory> sharedTopTrash(int top, const std::string& topPath) {
  struct stat shared {};
  // The sticky bit keeps users from removing or renaming each other's directories in it. A missing
  // or unfit .Trash gives nothing and adds no reason, while a failure further down throws and is
  // gathered.
  if (::fstatat(top, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(shared.st_mode) ||
      !(shared.st_mode & S_ISVTX))
    return std::nullopt;
  FileDescriptor sharedDirectory(
      ::openat(top, ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sharedDirectory.get() < 0) return std::nullopt;
  const std::string uid = std::to_string(::geteuid());
  FileDescriptor own = ownDirectoryAt(sharedDirectory.get(), uid.c_str());
  return trashIn(std::move(own), topPath + "/.Trash/" + uid);
}

TrashDirectory ownTopTrash(int top, const std::string& topPath) {
  // For user 1000 and a file system at /mnt/disk, this is /mnt/disk/.Trash-1000.
  const std::string name = ".Trash-" + std::to_string(::geteuid());
  FileDescriptor own = ownDirectoryAt(top, name.c_str());
  return trashIn(std::move(own), topPath + "/" + name);
}

std::string recordedPathOf(const TrashDirectory& trash, const std::string& entryPath) {
  if (trash.top.empty()) return entryPath;
  // The closing slash keeps /mnt/disk2/x from counting as inside /mnt/disk. With that top,
  // /mnt/disk/a/b is recorded as a/b; a path that is not below the top stays whole.
  const std::string prefix = trash.top == "/" ? "/" : trash.top + "/";
  if (entryPath.compare(0, prefix.size(), prefix) != 0) return entryPath;
  return entryPath.substr(prefix.size());
}

// The trashes to try for an entry in the open directory, best first; each one that cannot be
// had adds its reason instead.
std::vector<TrashDirectory> trashesFor(int directory, const struct stat& entry,
                                       std::string& whyNot) {
  std::vector<TrashDirectory> trashes;
  // A trash that fails to open leaves its reason and the next one still gets its turn.
  const auto tryOne = [&](auto&& open) {
    try {
      if (std::optional<TrashDirectory> trash = open()) trashes.push_back(std::move(*trash));
    } catch (const Failure& failure) {
      whyNot += (whyNot.empty() ? "" : "; ") + failure.reason();
    }
  };
  const std::string home = dataHome() + "/Trash";
  // A rename cannot cross file systems, so the home trash is neither opened nor made for an entry
  // on another device.
  if (deviceOf(home) == entry.st_dev)
    tryOne([&] { return std::optional<TrashDirectory>(homeTrash(home)); });
  FileDescriptor top = topOf(directory);
  const std::string topPath = pathOfOpen(top.get());
  tryOne([&] {
    std::optional<TrashDirectory> trash = sharedTopTrash(top.get(), topPath);
    if (trash) trash->top = topPath;
    return trash;
  });
  tryOne([&] {
    std::optional<TrashDirectory> trash = ownTopTrash(top.get(), topPath);
    trash->top = topPath;
    return trash;
  });
  return trashes;
}

// The slash is let through so that a path keeps its parts; bytes outside ASCII are not, and get
// encoded.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '/';
}

std::string deletionDateNow() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  // Local time without a zone, as the trash format has it. With a four-digit year it takes 19
  // characters and a NUL.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The name under which the trash keeps the entry: its own, with ".2", ".3"... where taken,
// shortened where needed (on a character's boundary) so that its record's name still fits.
std::string trashNameOf(const std::string& name, int attempt) {
  const std::string suffix = attempt == 1 ? "" : "." + std::to_string(attempt);
  // With a NAME_MAX of 255 and the 10 characters of ".trashinfo", the first attempt leaves 245
  // bytes for the name and the second, with ".2", leaves 243.
  const size_t room = NAME_MAX - std::char_traits<char>::length(kInfoSuffix) - suffix.size();
  std::string kept = name;
  if (kept.size() > room) {
    kept.resize(room);
    // Drops the UTF-8 continuation bytes at the cut, then the lead byte before them. A character
    // that ended exactly at the cut goes as well, but none is left in half.
    while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
      kept.pop_back();
    if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0) kept.pop_back();
  }
  return kept + suffix;
}

bool writeRecord(int info, const std::string& recordName, const std::string& text,
                 bool journalKeepsOrder) {
  // O_EXCL claims the name: of two programs that want it, one makes the record and the other gets
  // false and tries the next name.
  FileDescriptor record(
      ::openat(info, recordName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  if (record.get() < 0) {
    if (errno == EEXIST) return false;
    failWithErrno(kContext);
  }
  try {
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(record.get(), text.data() + written, text.size() - written);
      // An interrupted write is repeated, and one that took only part of the text goes on from
      // there.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failWithErrno(kContext);
      written += static_cast<size_t>(n);
    }
    flush(record.get());
    // The content is flushed in either case. The record's name needs its own flush only where the
    // journal does not keep order, or the move could reach the disk before it.
    if (!journalKeepsOrder) flush(info);
  } catch (...) {
    ::unlinkat(info, recordName.c_str(), 0);
    throw;
  }
  return true;
}

bool nameFree(int directory, const std::string& name) {
  struct stat standing {};
  // Looks at a link itself, so one that leads nowhere still counts as taken. Only ENOENT means
  // free; other errors throw.
  if (::fstatat(directory, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (errno != ENOENT) failWithErrno(kContext);
  return true;
}

// NameTaken leads to the next name and OtherFileSystem to the next trash; other errors are thrown.
enum class Move { Done, NameTaken, OtherFileSystem };

// Moves without replacing anything.
Move moveIfFree(int directory, const char* name, int files, const std::string& trashName) {
  // The kernel checks the name and moves in one step, so nothing that appears there after nameFree
  // is overwritten.
  if (::renameat2(directory, name, files, trashName.c_str(), RENAME_NOREPLACE) == 0)
    return Move::Done;
  if (errno == EEXIST) return Move::NameTaken;
  if (errno == EXDEV) return Move::OtherFileSystem;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
    failWithErrno(kContext);
  // Some file systems behind FUSE do not know the flag; the name was seen free just before.
  renameWhereFreeAt(directory, name, files, trashName.c_str());
  return Move::Done;
}

std::string recordOf(const std::string& recordedPath) {
  // Encoding the path keeps the record's lines whole: a line break in a file name becomes %0A.
  return "[Trash Info]\nPath=" + trashInfoPathText(recordedPath) +
         "\nDeletionDate=" + deletionDateNow() + "\n";
}

std::optional<TrashedEntry> moveInto(TrashDirectory& trash, int directory, const char* name,
                                     const std::string& entryPath, bool journalKeepsOrder) {
  // Built once, so the deletion date is the same whichever name is taken in the end.
  const std::string record = recordOf(recordedPathOf(trash, entryPath));
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    const std::string trashName = trashNameOf(name, attempt);
    // Checked before the record is written, as files/ may hold an entry that has no record in
    // info/.
    if (!nameFree(trash.files.get(), trashName)) continue;
    const std::string recordName = trashName + kInfoSuffix;
    if (!writeRecord(trash.info.get(), recordName, record, journalKeepsOrder)) continue;
    Move move = Move::NameTaken;
    try {
      move = moveIfFree(directory, name, trash.files.get(), trashName);
    } catch (const Failure&) {
      ::unlinkat(trash.info.get(), recordName.c_str(), 0);
      throw;
    }
    if (move == Move::Done) {
      if (!journalKeepsOrder) flush(trash.files.get());
      return TrashedEntry{trash.path, trashName};
    }
    ::unlinkat(trash.info.get(), recordName.c_str(), 0);
    // Another name would not help on another file system, so the caller goes on to the next trash.
    if (move == Move::OtherFileSystem) return std::nullopt;
  }
  throw Failure(kContext, "no free name in the trash");
}

}  // namespace

std::string trashInfoPathText(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string text;
  text.reserve(path.size());
  for (const char byte : path) {
    // char may be signed, and a byte from 0x80 up would then give a negative index into kHex.
    const auto c = static_cast<unsigned char>(byte);
    if (unreserved(c)) {
      text += byte;
    } else {
      text += '%';
      // High four bits first: a space, 0x20, becomes "%20".
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    }
  }
  return text;
}

TrashedEntry moveToTrashAt(int directory, const char* name, bool journalKeepsOrder) {
  struct stat entry {};
  // Does not follow a link, so a link is trashed itself and not what it points to.
  if (::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) failWithErrno(kContext);
  const std::string directoryPath = pathOfOpen(directory);
  // For the root the directory part is left empty, giving "/name" and not "//name".
  const std::string entryPath = (directoryPath == "/" ? "" : directoryPath) + "/" + name;
  std::string whyNot;
  // The trashes are all opened before the first is tried. Only an empty result leads on to the
  // next one; a Failure from moveInto goes straight to the caller.
  for (TrashDirectory& trash : trashesFor(directory, entry, whyNot)) {
    if (std::optional<TrashedEntry> trashed =
            moveInto(trash, directory, name, entryPath, journalKeepsOrder))
      return *trashed;
    whyNot += (whyNot.empty() ? "" : "; ") + trash.path + " lies on another file system";
  }
  throw Failure(kContext, "no trash can keep the file: " + whyNot);
}

}  // namespace platform
