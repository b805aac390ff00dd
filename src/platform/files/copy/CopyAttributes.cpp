#include "platform/files/copy/CopyAttributes.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";

void keepUnlessRefused(int result) {
  if (result != 0 && !cannotHoldAttribute(errno)) failWithErrno(kContext);
}

void keepOwner(int copy, const struct stat& source) {
  if (::fchown(copy, source.st_uid, source.st_gid) == 0) return;
  if (!cannotHoldAttribute(errno)) failWithErrno(kContext);
  // Without the right to give the file away, its group may still be one of the mover's.
  keepUnlessRefused(::fchown(copy, static_cast<uid_t>(-1), source.st_gid));
}

struct stat statusOf(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) failWithErrno(kContext);
  return status;
}

// Hears every error of the attribute copy, each with its errno, and keeps the first that is
// not a refusal.
struct AttributeErrors {
  error_context context{&AttributeErrors::heard, nullptr, nullptr};
  int error = 0;

  static void heard(error_context* context, const char*, ...) {
    auto* self = reinterpret_cast<AttributeErrors*>(context);
    if (self->error == 0 && !cannotHoldAttribute(errno)) self->error = errno;
  }
};

// Most files have none, ACLs included, which are extended attributes too: one question
// answers it for both, where the library would ask twice and the ACL once more.
bool hasExtendedAttributes(int source) {
  const ssize_t listed = ::flistxattr(source, nullptr, 0);
  return listed > 0 || (listed < 0 && !cannotHoldAttribute(errno));
}

void keepExtendedAttributes(int copy, int source) {
  AttributeErrors errors;
  // The default check leaves out the ACLs, kept below, and what the system marks as never to
  // be copied.
  if (::attr_copy_fd(nullptr, source, nullptr, copy, nullptr, &errors.context) != 0 &&
      errors.error != 0)
    failWithErrno(kContext, errors.error);
}

// The ACL is set before the mode, which then trims what the mode must not give. perm_copy_fd
// would give the copy the source's whole mode first, setuid bits included.
void keepAccessAcl(int copy, int source) {
  const acl_t acl = ::acl_get_fd(source);
  if (!acl) {
    if (cannotHoldAttribute(errno)) return;
    failWithErrno(kContext);
  }
  const bool onlyTheMode = ::acl_equiv_mode(acl, nullptr) == 0;
  const int result = onlyTheMode ? 0 : ::acl_set_fd(copy, acl);
  const int error = errno;
  ::acl_free(acl);
  if (result != 0 && !cannotHoldAttribute(error)) failWithErrno(kContext, error);
}

}  // namespace

mode_t keptMode(const struct stat& source, uid_t copyOwner, gid_t copyGroup) {
  const mode_t mode = source.st_mode & 07777;
  if (copyOwner == source.st_uid && copyGroup == source.st_gid) return mode;
  return mode & ~mode_t{S_ISUID | S_ISGID};
}

void keepAttributes(int copy, int source, const struct stat& sourceStatus, CopyPurpose purpose) {
  struct stat copyStatus = statusOf(copy);
  // Most moves are of the mover's own files, which the copy already has: a change of owner
  // to the same would cost a journal entry for nothing.
  if (purpose == CopyPurpose::Move &&
      (copyStatus.st_uid != sourceStatus.st_uid || copyStatus.st_gid != sourceStatus.st_gid)) {
    keepOwner(copy, sourceStatus);
    copyStatus = statusOf(copy);
  }
  if (hasExtendedAttributes(source)) {
    keepExtendedAttributes(copy, source);
    keepAccessAcl(copy, source);
  }
  keepUnlessRefused(::fchmod(copy, keptMode(sourceStatus, copyStatus.st_uid, copyStatus.st_gid)));
  keepTimes(copy, sourceStatus);
}

void keepTimes(int copy, const struct stat& sourceStatus) {
  const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
  keepUnlessRefused(::futimens(copy, times));
}

}  // namespace platform
