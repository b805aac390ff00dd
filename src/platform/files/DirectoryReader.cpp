#include "platform/files/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/Processors.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/OffThread.h"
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

// What an entry is, as far as readdir and a look at the entry itself tell; a symbolic link
// is Linked until the file it points to is looked up. One that vanished in between is Gone.
enum class Kind { Directory, Other, Linked, Gone };

Kind kindOf(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return Kind::Directory;
  if (entry.d_type == DT_LNK) return Kind::Linked;
  if (entry.d_type != DT_UNKNOWN) return Kind::Other;
  // The directory's own file system, which has just answered for the directory.
  struct stat status {};
  if (::fstatat(dirFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Gone;
  if (S_ISLNK(status.st_mode)) return Kind::Linked;
  return S_ISDIR(status.st_mode) ? Kind::Directory : Kind::Other;
}

Kind targetKindOf(int dirFd, const char* name) {
  struct stat status {};
  if (::fstatat(dirFd, name, &status, 0) == 0)
    return S_ISDIR(status.st_mode) ? Kind::Directory : Kind::Other;
  if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) return Kind::Other;
  return Kind::Gone;
}

// A link may point into a drive that does not answer, so what the links of a read point to
// is looked up on a thread of its own, each lookup in the short time a listing can wait. A
// link whose lookup gets no answer in that time lists as a file; while that lookup is stuck,
// later reads list the link as a file at once. After the second stuck lookup of one read, the
// links left over list as files too, so a directory full of links into a stopped server
// still lists in well under a second.
std::atomic<std::int64_t> linkLookupMilliseconds{250};
constexpr int kMostStuckLookups = 2;

class StuckLookups {
 public:
  bool has(const std::string& key) {
    const std::lock_guard guard(mutex_);
    return keys_.count(key) > 0;
  }
  void add(const std::string& key) {
    const std::lock_guard guard(mutex_);
    keys_.insert(key);
  }
  void remove(const std::string& key) {
    const std::lock_guard guard(mutex_);
    if (const auto found = keys_.find(key); found != keys_.end()) keys_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::multiset<std::string> keys_;
};

// Never destroyed: a lookup left behind may come back while the process ends.
StuckLookups& stuckLookups() {
  static StuckLookups* const instance = new StuckLookups;
  return *instance;
}

// One thread's share of the lookups: the link it is looking up, and whether the read has
// given it up.
struct LookupThread {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current = kNone;
  bool givenUp = false;
  std::string stuckKey;
};

// The lookups of one read, shared with the threads that make them, which take the links in
// turn. A link not learnt stays a file.
class LinkLookups {
 public:
  LinkLookups(int dirFd, const DirectoryIdentity& directory, std::vector<std::string> names)
      : directory_(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)),
        keyPrefix_(std::to_string(directory.device) + ":" + std::to_string(directory.inode) + "/"),
        names_(std::move(names)),
        kinds_(names_.size(), Kind::Other) {}

  void learn(LookupThread& thread) {
    for (;;) {
      size_t index = 0;
      {
        const std::lock_guard guard(mutex_);
        if (thread.givenUp || finished_ || next_ >= names_.size()) return;
        index = next_++;
        if (stuckLookups().has(keyPrefix_ + names_[index])) continue;
        thread.current = index;
      }
      const Kind kind = targetKindOf(directory_.get(), names_[index].c_str());
      callAlive();
      const std::lock_guard guard(mutex_);
      if (thread.givenUp) {
        if (!thread.stuckKey.empty()) stuckLookups().remove(thread.stuckKey);
        return;
      }
      if (!finished_) kinds_[index] = kind;
      thread.current = LookupThread::kNone;
    }
  }

  // The thread went too long without an answer: the link it looks up is stuck.
  void giveUp(LookupThread& thread) {
    const std::lock_guard guard(mutex_);
    thread.givenUp = true;
    if (thread.current == LookupThread::kNone) return;
    thread.stuckKey = keyPrefix_ + names_[thread.current];
    stuckLookups().add(thread.stuckKey);
  }

  // The kinds learnt; nothing a thread learns later counts.
  std::vector<Kind> finish() {
    const std::lock_guard guard(mutex_);
    finished_ = true;
    return kinds_;
  }

 private:
  FileDescriptor directory_;
  std::string keyPrefix_;
  std::vector<std::string> names_;
  std::mutex mutex_;
  std::vector<Kind> kinds_;
  size_t next_ = 0;
  bool finished_ = false;
};

std::vector<Kind> learnLinkKinds(const Text& path, int dirFd, const DirectoryIdentity& directory,
                                 std::vector<std::string> names) {
  auto lookups = std::make_shared<LinkLookups>(dirFd, directory, std::move(names));
  for (int stuck = 0; stuck < kMostStuckLookups; ++stuck) {
    auto thread = std::make_shared<LookupThread>();
    bool leftBehind = false;
    OffThreadOptions options;
    options.answerTime = linkLookupTime();
    options.leftBehind = &leftBehind;
    try {
      runOffThread(
          "Read " + path, [lookups, thread] { lookups->learn(*thread); }, options);
      break;
    } catch (const Failure&) {
      if (!leftBehind) break;
      lookups->giveUp(*thread);
    }
  }
  return lookups->finish();
}

void addEntry(DirectoryContents& entries, Kind kind, const char* name) {
  switch (kind) {
    case Kind::Directory:
      entries.subdirectories.add(name);
      break;
    case Kind::Other:
      entries.files.add(name);
      break;
    case Kind::Linked:
    case Kind::Gone:
      break;
  }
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

std::string readKey(const Text& path) {
  return "read " + path;
}

OffThreadOptions keyed(std::string key) {
  OffThreadOptions options;
  options.key = std::move(key);
  return options;
}

}  // namespace

std::chrono::milliseconds linkLookupTime() {
  return std::chrono::milliseconds(linkLookupMilliseconds.load());
}

void setLinkLookupTime(std::chrono::milliseconds time) {
  linkLookupMilliseconds = time.count();
}

bool DirectorySnapshot::operator==(const DirectorySnapshot& other) const {
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return identity == other.identity && same(modified, other.modified) &&
         same(changed, other.changed);
}

namespace {

constexpr size_t kEntriesASignOfLife = 1024;

// A read behind a window that is not yet up reads this many entries before it waits: a
// directory of up to a few thousand entries shows complete at the window's first paint.
constexpr size_t kEntriesBeforeTheWindow = 8192;
// Where the read can only take turns with the window thread on one processor, each entry it
// reads before the paint holds the window back (close to a microsecond on ext4): there it
// reads as many as a small directory holds, and the rest once the window is painted.
constexpr size_t kEntriesBeforeTheWindowOnOneProcessor = 512;
// The longest a read waits for the window, past which it reads on whether or not the window
// has been painted; never more than half the answer time, which the wait gives no sign in.
std::atomic<std::int64_t> windowWaitMilliseconds{200};

std::chrono::milliseconds mostWaitForTheWindow() {
  return std::min(windowWaitTime(), answerTime() / 2);
}

// The gate, where there is one, is waited at after `gateAfter` entries.
DirectoryContents readDirectoryHere(const Text& path, WindowGate* gate = nullptr,
                                    size_t gateAfter = 0) {
  DirectoryStream dir(::opendir(osPath(path)));
  if (!dir.get()) failWithErrno("Read " + path);
  const int dirFd = ::dirfd(dir.get());
  struct stat status {};
  if (::fstat(dirFd, &status) != 0) failWithErrno("Read " + path);
  DirectoryContents entries;
  entries.snapshot = snapshotOf(status);
  const off_t room = std::clamp<off_t>(status.st_size, 0, kMostReservedBytes);
  entries.files.reserve(static_cast<size_t>(room / kLeastBytesAnEntry), static_cast<size_t>(room));
  std::vector<std::string> linked;
  for (size_t read = 1;; ++read) {
    // A large directory on a slow or busy drive takes longer than the answer time as a
    // whole; each stretch of entries that arrives shows the drive still answers.
    if (read % kEntriesASignOfLife == 0) callAlive();
    if (gate && read == gateAfter) {
      serveThePumpNow();
      gate->waitOpen(mostWaitForTheWindow());
      callAlive();
    }
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) failWithErrno("Read " + path);
      break;
    }
    if (entry->d_name[0] == '.') continue;
    const Kind kind = kindOf(dirFd, *entry);
    if (kind == Kind::Linked)
      linked.emplace_back(entry->d_name);
    else
      addEntry(entries, kind, entry->d_name);
  }
  if (linked.empty()) return entries;
  const std::vector<Kind> kinds = learnLinkKinds(path, dirFd, entries.snapshot.identity, linked);
  for (size_t index = 0; index < linked.size(); ++index)
    addEntry(entries, kinds[index], linked[index].c_str());
  return entries;
}

}  // namespace

std::chrono::milliseconds windowWaitTime() {
  return std::chrono::milliseconds(windowWaitMilliseconds.load());
}

void setWindowWaitTime(std::chrono::milliseconds time) {
  windowWaitMilliseconds = time.count();
}

void WindowGate::open() {
  {
    const std::lock_guard guard(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void WindowGate::waitOpen(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  opened_.wait_for(lock, most, [this] { return open_; });
}

BegunDirectoryRead beginReadingDirectoryBehindTheWindow(const Text& path,
                                                        std::shared_ptr<WindowGate> gate) {
  // Asked here, on the thread whose window the read waits for.
  const size_t gateAfter =
      besideThisThread() ? kEntriesBeforeTheWindow : kEntriesBeforeTheWindowOnOneProcessor;
  return BegunDirectoryRead(
      "Read " + path,
      [path, gate, gateAfter] { return readDirectoryHere(path, gate.get(), gateAfter); },
      keyed(readKey(path)));
}

// A read of a directory that does not answer fails as any failed read; while it is stuck,
// the next reads of the same path fail at once.
BegunDirectoryRead beginReadingDirectory(const Text& path) {
  return BegunDirectoryRead(
      "Read " + path, [path] { return readDirectoryHere(path); }, keyed(readKey(path)));
}

DirectoryContents readDirectory(const Text& path) {
  return beginReadingDirectory(path).take();
}

bool unchangedSince(const Text& path, const DirectorySnapshot& snapshot) {
  try {
    return runOffThread(
        "Read " + path,
        [path, snapshot] {
          struct stat status {};
          return ::stat(osPath(path), &status) == 0 && snapshotOf(status) == snapshot;
        },
        keyed(readKey(path)));
  } catch (const Failure&) {
    return false;
  }
}

std::shared_ptr<const NameList> readFiles(const Text& path, DirectoryIdentity* identity,
                                          const NameList* earlier) {
  DirectoryContents contents = readDirectory(path);
  if (identity) *identity = contents.snapshot.identity;
  if (earlier)
    contents.files.sortForDisplayAfter(*earlier);
  else
    contents.files.sortForDisplay();
  return std::make_shared<const NameList>(std::move(contents.files));
}

}  // namespace platform
