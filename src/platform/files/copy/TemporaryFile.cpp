#include "platform/files/copy/TemporaryFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
constexpr int kUniqueNameAttempts = 100;

std::string uniqueTemporaryName() {
  unsigned char random[2];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    failWithErrno(kContext);
  std::string name = kTemporaryPrefix;
  for (unsigned char byte : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  return name;
}

}  // namespace

std::string underUniqueName(const std::function<bool(const std::string&)>& attempt) {
  for (int tries = 0; tries < kUniqueNameAttempts; ++tries) {
    std::string name = uniqueTemporaryName();
    if (attempt(name)) return name;
  }
  throw Failure("Copy: no free temporary name");
}

TemporaryFile::TemporaryFile(int directory) : directory_(directory) {
  file_.reset(::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file_.get() >= 0) return;
  name_ = underUniqueName([this](const std::string& name) {
    file_.reset(::openat(directory_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (file_.get() >= 0) return true;
    if (errno != EEXIST) failWithErrno(kContext);
    return false;
  });
}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
}

void TemporaryFile::putInPlace(const std::string& finalName) {
  if (name_.empty()) {
    if (linkUnnamed(finalName)) return;
    name_ = underUniqueName([this](const std::string& name) { return linkUnnamed(name); });
  }
  if (::renameat(directory_, name_.c_str(), directory_, finalName.c_str()) != 0)
    failWithErrno(kContext);
  name_.clear();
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
