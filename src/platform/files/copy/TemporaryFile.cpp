#include "platform/files/copy/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
constexpr int kAttemptsPerSpace = 100;

// A writer's name packs, in ten base-36 digits (lower case, for file systems that fold case):
// 16 bits that tell this boot from others, the process id (at most 22 bits), 13 random bits.
constexpr int kSerialBits = 13;
constexpr int kPidBits = 22;
constexpr int kBootBits = 16;
constexpr size_t kWriterDigits = 10;
// The far larger space: nine random base-36 digits, a name of twelve characters, which no one
// takes for a writer's name.
constexpr size_t kLargeSpaceDigits = 9;
constexpr std::uint64_t kLargeSpaceNames = 101559956668416u;  // 36 to the ninth
constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

std::uint64_t randomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
    failWithErrno(kContext);
  return bits;
}

std::string inBase36(std::uint64_t value, size_t digits) {
  std::string text(digits, '0');
  for (size_t at = digits; at-- > 0; value /= 36) text[at] = kDigits[value % 36];
  return text;
}

std::optional<std::uint64_t> fromBase36(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9', letter = c >= 'a' && c <= 'z';
    if (!digit && !letter) return std::nullopt;
    value = value * 36 + static_cast<std::uint64_t>(digit ? c - '0' : c - 'a' + 10);
  }
  return value;
}

// This boot of this machine, from the kernel's boot id; none where it cannot be read, and then
// no temporary is ever taken for one of this boot.
std::optional<std::uint64_t> bootTag() {
  static const std::optional<std::uint64_t> tag = []() -> std::optional<std::uint64_t> {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!(in >> id) || id.size() < 32) return std::nullopt;
    std::uint64_t hash = 14695981039346656037u;
    for (unsigned char c : id) hash = (hash ^ c) * 1099511628211u;
    return hash & ((std::uint64_t{1} << kBootBits) - 1);
  }();
  return tag;
}

struct Writer {
  std::uint64_t boot;
  pid_t pid;
};

std::string writerName() {
  const std::uint64_t boot = bootTag().value_or(randomBits()) & ((1u << kBootBits) - 1);
  const auto pid = static_cast<std::uint64_t>(::getpid()) & ((1u << kPidBits) - 1);
  const std::uint64_t serial = randomBits() & ((1u << kSerialBits) - 1);
  return kTemporaryPrefix +
         inBase36((boot << (kPidBits + kSerialBits)) | (pid << kSerialBits) | serial,
                  kWriterDigits);
}

std::optional<Writer> writerOf(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  if (name.size() != prefix.size() + kWriterDigits || name.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::optional<std::uint64_t> value = fromBase36(name.substr(prefix.size()));
  if (!value || *value >> (kBootBits + kPidBits + kSerialBits) != 0) return std::nullopt;
  return Writer{*value >> (kPidBits + kSerialBits),
                static_cast<pid_t>((*value >> kSerialBits) & ((1u << kPidBits) - 1))};
}

std::string shortName() {
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(randomBits() & 0xffff));
  return kTemporaryPrefix + std::string(hex);
}

std::string largeSpaceName() {
  return kTemporaryPrefix + inBase36(randomBits() % kLargeSpaceNames, kLargeSpaceDigits);
}

std::string firstFree(const std::function<std::string()>& names,
                      const std::function<bool(const std::string&)>& attempt) {
  for (int tries = 0; tries < kAttemptsPerSpace; ++tries) {
    std::string name = names();
    if (attempt(name)) return name;
  }
  for (int tries = 0; tries < kAttemptsPerSpace; ++tries) {
    std::string name = largeSpaceName();
    if (attempt(name)) return name;
  }
  throw Failure("Copy: no free temporary name");
}

bool provablyGone(const Writer& writer) {
  if (!bootTag() || writer.boot != *bootTag() || writer.pid == ::getpid() || writer.pid <= 0)
    return false;
  return ::kill(writer.pid, 0) != 0 && errno == ESRCH;
}

// Removes the one temporary if its writer is gone. Its lock, held while it is written, tells
// that no process on this machine (or, on a file system whose locks reach the server, any
// machine) writes it any more; the lock is kept until the name is gone.
void removeIfStale(int directory, const std::string& name) {
  const std::optional<Writer> writer = writerOf(name);
  if (!writer || !provablyGone(*writer)) return;
  struct stat named {};
  if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
    return;
  const FileDescriptor file(
      ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !sameFile(opened, named)) return;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  ::unlinkat(directory, name.c_str(), 0);
}

bool firstVisit(int directory) {
  static std::mutex guard;
  static std::set<std::pair<dev_t, ino_t>> visited;
  struct stat status {};
  if (::fstat(directory, &status) != 0) return false;
  const std::lock_guard<std::mutex> lock(guard);
  return visited.emplace(status.st_dev, status.st_ino).second;
}

// Taken before the name is given, held until the file is closed: while it is held, no one
// takes the temporary for a stray.
void lockWhileWritten(int file) {
  if (::flock(file, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    failWithErrno(kContext);
}

}  // namespace

std::string underUniqueName(const std::function<bool(const std::string&)>& attempt) {
  return firstFree(shortName, attempt);
}

std::string underWriterName(const std::function<bool(const std::string&)>& attempt) {
  return firstFree(writerName, attempt);
}

void removeStaleTemporaries(int directory) {
  if (!bootTag() || !firstVisit(directory)) return;
  const int readable = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  DIR* stream = ::fdopendir(readable);
  if (!stream) {
    ::close(readable);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream))
    if (writerOf(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(stream);
  for (const std::string& name : names) removeIfStale(directory, name);
}

TemporaryFile::TemporaryFile(int directory, Kind kind) : directory_(directory) {
  file_.reset(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file_.get() >= 0) return;
  if (kind == Kind::UnnamedOnly) failWithErrno(kContext);
  removeStaleTemporaries(directory_);
  name_ = underWriterName([this](const std::string& name) {
    file_.reset(::openat(directory_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (file_.get() >= 0) return true;
    if (errno != EEXIST) failWithErrno(kContext);
    return false;
  });
  try {
    lockWhileWritten(file_.get());
    locked_ = true;
  } catch (...) {
    ::unlinkat(directory_, name_.c_str(), 0);
    throw;
  }
}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
}

void TemporaryFile::putInPlace(const std::string& finalName) {
  if (name_.empty()) {
    if (linkUnnamed(finalName)) return;
    lockWhileWritten(file_.get());
    locked_ = true;
    name_ = underWriterName([this](const std::string& name) { return linkUnnamed(name); });
  }
  if (::renameat(directory_, name_.c_str(), directory_, finalName.c_str()) != 0)
    failWithErrno(kContext);
  name_.clear();
}

FileDescriptor TemporaryFile::keepOpen() {
  if (locked_) ::flock(file_.get(), LOCK_UN);
  return std::move(file_);
}

bool TemporaryFile::linkUnnamed(const std::string& name) {
  if (::linkat(file_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  // Without the capability AT_EMPTY_PATH asks for, the file's /proc entry links it.
  const std::string procPath = "/proc/self/fd/" + std::to_string(file_.get());
  if (::linkat(AT_FDCWD, procPath.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno == EEXIST) return false;
  failWithErrno(kContext);
}

}  // namespace platform
