#include "platform/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <numeric>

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
  std::vector<Text> keys;
  keys.reserve(names.size());
  for (const Text& name : names) keys.push_back(sortKey(name));
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return names[a] < names[b];
  });
  std::vector<Text> sorted;
  sorted.reserve(names.size());
  for (size_t index : order) sorted.push_back(std::move(names[index]));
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
