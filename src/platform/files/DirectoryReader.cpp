#include "platform/files/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

DirectorySnapshot snapshotOf(const struct stat& status) {
  return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
          status.st_mtim,
          status.st_ctim};
}

// A directory takes about as many bytes on the disk as its entries' names, and at least a
// dozen an entry, so its size tells how much room the file list claims up front instead of
// growing by copies; room never written costs no memory.
constexpr off_t kMostReservedBytes = off_t{256} << 20;
constexpr off_t kLeastBytesAnEntry = 12;

}  // namespace

bool DirectorySnapshot::operator==(const DirectorySnapshot& other) const {
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return identity == other.identity && same(modified, other.modified) &&
         same(changed, other.changed);
}

DirectoryContents readDirectory(const Text& path) {
  DirectoryStream dir(::opendir(osPath(path)));
  if (!dir.get()) failWithErrno("Read " + path);
  const int dirFd = ::dirfd(dir.get());
  struct stat status {};
  if (::fstat(dirFd, &status) != 0) failWithErrno("Read " + path);
  DirectoryContents entries;
  entries.snapshot = snapshotOf(status);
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

bool unchangedSince(const Text& path, const DirectorySnapshot& snapshot) {
  struct stat status {};
  return ::stat(osPath(path), &status) == 0 && snapshotOf(status) == snapshot;
}

std::shared_ptr<const NameList> readFiles(const Text& path, DirectoryIdentity* identity) {
  DirectoryContents contents = readDirectory(path);
  if (identity) *identity = contents.snapshot.identity;
  contents.files.sortForDisplay();
  return std::make_shared<const NameList>(std::move(contents.files));
}

}  // namespace platform
