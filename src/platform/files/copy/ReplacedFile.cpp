/*
 * Decides what becomes of the entry at a destination name just before a copy takes it. Both entry
 * points take the same path: look at the entry without following it, report Nothing when the name
 * is free, compare its content with what is coming, and send it to the trash only when the two
 * differ. An entry with equal content is left in place for the caller's rename to replace. Doubt
 * during the comparison, such as a size that no longer fits, counts as a difference, which costs a
 * trip to the trash rather than the old content.
 */
#include "platform/files/copy/ReplacedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/Trash.h"
#include "platform/files/copy/CopyDurability.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
// The comparison holds two buffers of this size, whatever the size of the files.
constexpr size_t kCompareBlock = size_t{1} << 20;

// Only a missing entry gives an empty result; any other error throws, so an entry that could not
// be examined is never taken for a free name.
std::optional<struct stat> standingAt(int directory, const char* name) {
  struct stat standing {};
  if (::fstatat(directory, name, &standing, AT_SYMLINK_NOFOLLOW) == 0) return standing;
  if (errno != ENOENT) failWithErrno(kContext);
  return std::nullopt;
}

// Reads up to `size` bytes at the offset; fewer only at the end of the file.
size_t readAt(int file, char* into, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    // Reading at a given offset leaves the descriptor's own position alone, so the caller's open
    // source is not disturbed.
    const ssize_t n = ::pread(file, into + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWithErrno(kContext);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Whether the regular file at the name holds exactly the source's bytes. A file that cannot
// be read counts as other content: it is kept, never judged equal unseen.
bool holdsSameBytes(int directory, const char* name, const struct stat& standing, int source,
                    off_t sourceSize) {
  if (!S_ISREG(standing.st_mode) || standing.st_size != sourceSize) return false;
  // The name may have changed hands since its status was taken: O_NOFOLLOW refuses a link put
  // there, and O_NONBLOCK keeps a FIFO from blocking the open.
  const FileDescriptor file(
      ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::vector<char> ours(kCompareBlock), theirs(kCompareBlock);
  for (off_t offset = 0; offset < sourceSize;) {
    // The last block is shortened to what is left: 2,500,000 bytes are compared as 1,048,576,
    // 1,048,576 and 402,848.
    const size_t want = static_cast<size_t>(
        std::min<off_t>(static_cast<off_t>(kCompareBlock), sourceSize - offset));
    const size_t got = readAt(source, ours.data(), want, offset);
    if (got != want || readAt(file.get(), theirs.data(), want, offset) != want) return false;
    if (std::memcmp(ours.data(), theirs.data(), want) != 0) return false;
    offset += static_cast<off_t>(want);
  }
  // One byte is tried past the expected end, so a file that has grown since its status was taken
  // is not judged equal. For an empty source this is the only read.
  char past = 0;
  return readAt(file.get(), &past, 1, sourceSize) == 0;
}

bool linksTo(int directory, const char* name, const struct stat& standing,
             const std::string& target) {
  if (!S_ISLNK(standing.st_mode) || static_cast<size_t>(standing.st_size) != target.size())
    return false;
  // The spare byte exposes a longer target: against "a/b", a link that now says "a/bc" yields four
  // bytes and does not match.
  std::string text(target.size() + 1, '\0');
  const ssize_t length = ::readlinkat(directory, name, text.data(), text.size());
  return length >= 0 && text.compare(0, static_cast<size_t>(length), target) == 0 &&
         static_cast<size_t>(length) == target.size();
}

Replaced trashed(int directory, const char* name) {
  // Every journal that commits a copy with one flush (CopyDurability.h) keeps this order too.
  moveToTrashAt(directory, name,
                destinationFileSystemOf(directory).order != FlushOrder::FlushTwice);
  return Replaced::Trashed;
}

}  // namespace

// The source must be open for reading, and sourceSize is the length it is expected to have; a
// source that turns out shorter counts as different.
Replaced keepReplacedFileAt(int directory, const char* name, int source, off_t sourceSize) {
  const std::optional<struct stat> standing = standingAt(directory, name);
  if (!standing) return Replaced::Nothing;
  if (holdsSameBytes(directory, name, *standing, source, sourceSize)) return Replaced::SameContent;
  return trashed(directory, name);
}

// Anything at the name that is not a link, a regular file included, differs by its type alone and
// goes to the trash.
Replaced keepReplacedLinkAt(int directory, const char* name, const std::string& target) {
  const std::optional<struct stat> standing = standingAt(directory, name);
  if (!standing) return Replaced::Nothing;
  if (linksTo(directory, name, *standing, target)) return Replaced::SameContent;
  return trashed(directory, name);
}

}  // namespace platform
