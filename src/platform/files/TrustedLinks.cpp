/*
 * Walks to an entry step by step, judging each symbolic link it meets before following it.
 * followTrustedLinks holds the directory reached so far as an open descriptor and the steps still
 * to walk as a queue: a link's target is split and put at the front, a directory becomes the new
 * place. The last step comes back as a name beside its open directory, and openTrustedDirectory
 * opens it from there.
 */
#include "platform/files/TrustedLinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/Failure.h"

namespace platform {
namespace {

// As many as the kernel follows in one path.
constexpr int kMostLinks = 40;

// O_NOFOLLOW with O_DIRECTORY makes the open fail where the name has become a link since it was
// looked at, instead of following it unjudged.
FileDescriptor openPlace(int at, const char* name, const char* context) {
  FileDescriptor place(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (place.get() < 0) failWithErrno(context);
  return place;
}

std::string targetOf(int directory, const std::string& name, const char* context) {
  char target[4096];
  const ssize_t length = ::readlinkat(directory, name.c_str(), target, sizeof target);
  if (length < 0) failWithErrno(context);
  if (length == 0) failWithErrno(context, ENOENT);
  // readlinkat cuts a long target without an error, so a full buffer counts as too long: 4095
  // bytes is the most accepted.
  if (static_cast<size_t>(length) == sizeof target) failWithErrno(context, ENAMETOOLONG);
  return std::string(target, static_cast<size_t>(length));
}

// Puts the steps of the target before those still to walk. A closing separator asks for a
// directory, as "." after it does.
void prependSteps(const std::string& target, std::deque<std::string>& steps) {
  std::deque<std::string> parts;
  size_t from = 0;
  for (size_t slash = target.find('/'); slash != std::string::npos;
       slash = target.find('/', from)) {
    if (slash > from) parts.push_back(target.substr(from, slash - from));
    from = slash + 1;
  }
  // "/a//b/" gives a, b and "."; "/" alone gives ".", so a followed link always leaves a step to
  // walk.
  parts.push_back(from < target.size() ? target.substr(from) : ".");
  steps.insert(steps.begin(), parts.begin(), parts.end());
}

}  // namespace

bool mayFollowLink(const struct stat& link, const struct stat& holdingDirectory) {
  return link.st_uid == ::geteuid() || link.st_uid == holdingDirectory.st_uid;
}

EntryPath followTrustedLinks(int directory, const std::string& name, const char* context) {
  FileDescriptor at = openPlace(directory, ".", context);
  std::deque<std::string> steps = {name};
  int links = 0;
  while (true) {
    const std::string step = steps.front().empty() ? std::string(".") : std::move(steps.front());
    steps.pop_front();
    struct stat status {};
    if (::fstatat(at.get(), step.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      failWithErrno(context);
    if (S_ISLNK(status.st_mode)) {
      struct stat holder {};
      if (::fstat(at.get(), &holder) != 0) failWithErrno(context);
      if (!mayFollowLink(status, holder))
        throw Failure(std::string(context) + ": " + step +
                      " is a symbolic link of another user's, not followed");
      if (++links > kMostLinks) failWithErrno(context, ELOOP);
      const std::string target = targetOf(at.get(), step, context);
      // A relative target goes on from where the walk stands, the directory holding the link.
      if (target.front() == '/') at = openPlace(AT_FDCWD, "/", context);
      prependSteps(target, steps);
      continue;
    }
    // Only a step with more behind it must be a directory; the last may be anything but a link.
    if (steps.empty()) return {std::move(at), step};
    if (!S_ISDIR(status.st_mode)) failWithErrno(context, ENOTDIR);
    at = openPlace(at.get(), step.c_str(), context);
  }
}

FileDescriptor openTrustedDirectory(int directory, const std::string& name, const char* context) {
  const EntryPath found = followTrustedLinks(directory, name, context);
  return openPlace(found.directory.get(), found.name.c_str(), context);
}

}  // namespace platform
