#include "platform/files/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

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

// A name whose type readdir cannot tell, or a symbolic link, is looked up; one that vanished
// in between is left out.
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

struct DirectoryEntries {
  NameList subdirectories;
  NameList files;
};

// Which directory a read was of, and in what state: an entry added or removed since then
// changes its modification and change times.
struct DirectoryState {
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;

  DirectoryIdentity identity() const { return {device, inode}; }
  static DirectoryState of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
  }
  bool operator==(const DirectoryState& other) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && same(modified, other.modified) &&
           same(changed, other.changed);
  }
};

// A directory takes about as many bytes on the disk as its entries' names, and at least a
// dozen an entry, so its size tells how much room the file list claims up front instead of
// growing by copies; room never written costs no memory.
constexpr off_t kMostReservedBytes = off_t{256} << 20;
constexpr off_t kLeastBytesAnEntry = 12;

DirectoryEntries read(const Text& path, DirectoryState* state) {
  DirectoryStream dir(::opendir(osPath(path)));
  if (!dir.get()) failWithErrno("Read " + path);
  const int dirFd = ::dirfd(dir.get());
  struct stat status {};
  if (::fstat(dirFd, &status) != 0) failWithErrno("Read " + path);
  if (state) *state = DirectoryState::of(status);
  DirectoryEntries entries;
  const off_t room = std::clamp<off_t>(status.st_size, 0, kMostReservedBytes);
  entries.files.reserve(static_cast<size_t>(room / kLeastBytesAnEntry), static_cast<size_t>(room));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) failWithErrno("Read " + path);
      break;
    }
    if (entry->d_name[0] == '.') continue;
    switch (kindOf(dirFd, *entry)) {
      case Kind::Directory:
        entries.subdirectories.add(entry->d_name);
        break;
      case Kind::Other:
        entries.files.add(entry->d_name);
        break;
      case Kind::Gone:
        break;
    }
  }
  return entries;
}

struct LastRead {
  Text path;
  DirectoryState state;
  std::shared_ptr<NameList> files;  // sorted when first taken
  bool sorted = false;
};

std::optional<LastRead>& lastRead() {
  static std::optional<LastRead> read;
  return read;
}

std::shared_ptr<const NameList> sortedFiles(NameList files) {
  files.sortForDisplay();
  return std::make_shared<const NameList>(std::move(files));
}

}  // namespace

std::vector<Text> readSubdirectories(const Text& path, DirectoryIdentity* identity) {
  forgetLastRead();
  DirectoryState state{};
  DirectoryEntries entries = read(path, &state);
  if (identity) *identity = state.identity();
  entries.subdirectories.sortForDisplay();
  std::vector<Text> subdirectories;
  subdirectories.reserve(entries.subdirectories.size());
  for (size_t index = 0; index < entries.subdirectories.size(); ++index)
    subdirectories.emplace_back(entries.subdirectories[index]);
  lastRead() = LastRead{path, state, std::make_shared<NameList>(std::move(entries.files))};
  return subdirectories;
}

std::shared_ptr<const NameList> filesOf(const Text& path, DirectoryIdentity* identity) {
  std::optional<LastRead>& last = lastRead();
  if (last && last->path == path) {
    struct stat status {};
    if (::stat(osPath(path), &status) == 0 && DirectoryState::of(status) == last->state) {
      if (!last->sorted) {
        last->files->sortForDisplay();
        last->sorted = true;
      }
      if (identity) *identity = last->state.identity();
      return last->files;
    }
  }
  return readFiles(path, identity);
}

std::shared_ptr<const NameList> readFiles(const Text& path, DirectoryIdentity* identity) {
  forgetLastRead();
  DirectoryState state{};
  DirectoryEntries entries = read(path, &state);
  if (identity) *identity = state.identity();
  return sortedFiles(std::move(entries.files));
}

void forgetLastRead() {
  lastRead().reset();
}

}  // namespace platform
