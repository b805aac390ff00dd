#include "platform/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cerrno>

#include "platform/Failure.h"
#include "platform/PosixFileServices.h"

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

Text sortKey(const Text& name) {
  if (isAscii(name)) {
    Text key = name;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .toCaseFolded()
      .toUtf8()
      .toStdString();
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
  // The first sixteen bytes of each key travel inline with the item, so most comparisons
  // settle on two integers instead of chasing two heap strings.
  struct Item {
    uint64_t head;
    uint64_t next;
    uint32_t index;
  };
  auto bigEndianWord = [](const Text& key, size_t from) {
    uint64_t word = 0;
    for (size_t at = from; at < from + 8; ++at)
      word = (word << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0u);
    return word;
  };
  std::vector<Text> keys;
  keys.reserve(names.size());
  std::vector<Item> items;
  items.reserve(names.size());
  for (const Text& name : names) {
    keys.push_back(sortKey(name));
    items.push_back({bigEndianWord(keys.back(), 0), bigEndianWord(keys.back(), 8),
                     static_cast<uint32_t>(items.size())});
  }
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const Text& keyA = keys[a.index];
    const Text& keyB = keys[b.index];
    if (keyA != keyB) return keyA < keyB;
    return names[a.index] < names[b.index];
  });
  std::vector<Text> sorted;
  sorted.reserve(names.size());
  for (const Item& item : items) sorted.push_back(std::move(names[item.index]));
  names = std::move(sorted);
}

DirectoryContents readDirectory(const Text& path) {
  DirectoryStream dir(::opendir(osPath(path)));
  if (!dir.get()) failWithErrno(path);
  const int dirFd = ::dirfd(dir.get());
  DirectoryContents contents;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) failWithErrno(path);
      break;
    }
    if (entry->d_name[0] == '.') continue;
    switch (kindOf(dirFd, *entry)) {
      case Kind::Directory:
        contents.subdirectories.emplace_back(entry->d_name);
        break;
      case Kind::Other:
        contents.files.emplace_back(entry->d_name);
        break;
      case Kind::Gone:
        break;
    }
  }
  sortNamesForDisplay(contents.subdirectories);
  sortNamesForDisplay(contents.files);
  return contents;
}

}  // namespace platform
