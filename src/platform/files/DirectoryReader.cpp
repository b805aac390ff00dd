#include "platform/files/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"

namespace platform {
namespace {

class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* dir) : dir_(dir) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (dir_) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool isAscii(const Text& name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

unsigned char foldAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// What a name sorts by, before ASCII folding: the name itself when it is plain ASCII, its
// Unicode case folding otherwise. ASCII folding leaves an already folded text as it is, so
// one comparison serves both.
Text foldedUnicode(const Text& name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .toCaseFolded()
      .toUtf8()
      .toStdString();
}

int compareFolded(const Text& a, const Text& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = 0; at < common; ++at) {
    const unsigned char x = foldAscii(a[at]);
    const unsigned char y = foldAscii(b[at]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

uint64_t foldedWord(const Text& key, size_t from) {
  uint64_t word = 0;
  for (size_t at = from; at < from + 8; ++at)
    word = (word << 8) | (at < key.size() ? foldAscii(key[at]) : 0u);
  return word;
}

// A symbolic link lists as what it points to; a name whose type readdir cannot tell is
// looked up, and one that vanished in between is left out.
enum class Kind { Directory, Other, Gone };

Kind kindOf(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return Kind::Directory;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return Kind::Other;
  struct stat status {};
  if (::fstatat(dirFd, entry.d_name, &status, 0) == 0)
    return S_ISDIR(status.st_mode) ? Kind::Directory : Kind::Other;
  if (::fstatat(dirFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) return Kind::Other;
  return Kind::Gone;
}

}  // namespace

void sortNamesForDisplay(std::vector<Text>& names) {
  // The first sixteen folded bytes of each key travel inline with the item, so most
  // comparisons settle on two integers instead of chasing two heap strings.
  struct Item {
    uint64_t head;
    uint64_t next;
    uint32_t index;
    uint32_t unicodeKey;  // index into unicodeKeys, or kNone for a plain ASCII name
  };
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<Text> unicodeKeys;
  std::vector<Item> items;
  items.reserve(names.size());
  for (const Text& name : names) {
    uint32_t unicodeKey = kNone;
    if (!isAscii(name)) {
      unicodeKey = static_cast<uint32_t>(unicodeKeys.size());
      unicodeKeys.push_back(foldedUnicode(name));
    }
    const Text& key = unicodeKey == kNone ? name : unicodeKeys[unicodeKey];
    items.push_back(
        {foldedWord(key, 0), foldedWord(key, 8), static_cast<uint32_t>(items.size()), unicodeKey});
  }
  auto keyOf = [&](const Item& item) -> const Text& {
    return item.unicodeKey == kNone ? names[item.index] : unicodeKeys[item.unicodeKey];
  };
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    if (const int order = compareFolded(keyOf(a), keyOf(b))) return order < 0;
    return names[a.index] < names[b.index];
  });
  std::vector<Text> sorted;
  sorted.reserve(names.size());
  for (const Item& item : items) sorted.push_back(std::move(names[item.index]));
  names = std::move(sorted);
}

std::vector<Text> readDirectory(const Text& path, EntryKind kind, DirectoryIdentity* identity) {
  DirectoryStream dir(::opendir(osPath(path)));
  if (!dir.get()) failWithErrno(path);
  const int dirFd = ::dirfd(dir.get());
  if (identity) {
    struct stat status {};
    if (::fstat(dirFd, &status) != 0) failWithErrno(path);
    *identity = {status.st_dev, status.st_ino};
  }
  const Kind wanted = kind == EntryKind::Subdirectories ? Kind::Directory : Kind::Other;
  std::vector<Text> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) failWithErrno(path);
      break;
    }
    if (entry->d_name[0] == '.') continue;
    if (kindOf(dirFd, *entry) == wanted) names.emplace_back(entry->d_name);
  }
  sortNamesForDisplay(names);
  return names;
}

}  // namespace platform
