#include "platform/files/copy/CopyAttributes.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"

namespace platform {
namespace {

constexpr const char* kContext = "Copy";
// A copy keeps times to the nanosecond, after 2038 too: a 32-bit build without 64-bit times
// would fail to read such a file's times or cut them short.
static_assert(sizeof(time_t) >= 8, "build with 64-bit time_t (_TIME_BITS=64)");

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

constexpr const char* kAccessAcl = "system.posix_acl_access";

// A copy made in a directory with a default ACL inherits its entries. A source without an ACL
// leaves a copy without one, as cp -p and mv do, so the mode alone says who may read it.
void dropInheritedAcl(int copy) {
  if (::fgetxattr(copy, kAccessAcl, nullptr, 0) < 0) return;
  if (::fremovexattr(copy, kAccessAcl) != 0 && errno != ENODATA && !cannotHoldAttribute(errno))
    failWithErrno(kContext);
}

// The owning group's bits as the ACL lets it have them: its own entry, within the mask. The
// mode shows the mask alone in its place, which also gave the named entries their share.
mode_t groupBitsOf(acl_t acl) {
  mode_t group = 07, mask = 07;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t permissions;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
      continue;
    const mode_t bits = (::acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0) |
                        (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0) |
                        (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0);
    if (tag == ACL_GROUP_OBJ) group = bits;
    if (tag == ACL_MASK) mask = bits;
  }
  return group & mask;
}

// Sets the source's access ACL on the copy before the mode, which then trims what the mode
// must not give (perm_copy_fd would give the copy the source's whole mode first, setuid bits
// included). Returns the mode the copy is to have: where the destination cannot hold the ACL,
// one no wider than the ACL allowed, the named entries dropped.
mode_t keepAccessAcl(int copy, int source, mode_t mode, const CopyNotice& notice) {
  const acl_t acl = ::acl_get_fd(source);
  if (!acl) {
    if (!cannotHoldAttribute(errno)) failWithErrno(kContext);
    dropInheritedAcl(copy);
    return mode;
  }
  if (::acl_equiv_mode(acl, nullptr) == 0) {
    ::acl_free(acl);
    dropInheritedAcl(copy);
    return mode;
  }
  const int result = ::acl_set_fd(copy, acl);
  const int error = errno;
  const mode_t groupBits = groupBitsOf(acl);
  ::acl_free(acl);
  if (result == 0) return mode;
  if (!cannotHoldAttribute(error)) failWithErrno(kContext, error);
  const mode_t narrowed = (mode & ~mode_t{070}) | (groupBits << 3);
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(narrowed));
  if (notice)
    notice(std::string("the access control list was not kept, as the destination cannot hold "
                       "it; the copy has mode ") +
           octal);
  dropInheritedAcl(copy);
  return narrowed;
}

}  // namespace

mode_t keptMode(const struct stat& source, uid_t copyOwner, gid_t copyGroup) {
  const mode_t mode = source.st_mode & 07777;
  if (copyOwner == source.st_uid && copyGroup == source.st_gid) return mode;
  return mode & ~mode_t{S_ISUID | S_ISGID};
}

void keepAttributes(int copy, int source, const struct stat& sourceStatus, CopyPurpose purpose,
                    const CopyNotice& notice) {
  struct stat copyStatus = statusOf(copy);
  // Most moves are of the mover's own files, which the copy already has: a change of owner
  // to the same would cost a journal entry for nothing.
  if (purpose == CopyPurpose::Move &&
      (copyStatus.st_uid != sourceStatus.st_uid || copyStatus.st_gid != sourceStatus.st_gid)) {
    keepOwner(copy, sourceStatus);
    copyStatus = statusOf(copy);
  }
  mode_t mode = keptMode(sourceStatus, copyStatus.st_uid, copyStatus.st_gid);
  if (hasExtendedAttributes(source)) {
    keepExtendedAttributes(copy, source);
    mode = keepAccessAcl(copy, source, mode, notice);
  } else {
    dropInheritedAcl(copy);
  }
  keepUnlessRefused(::fchmod(copy, mode));
  keepTimes(copy, sourceStatus);
}

void keepTimes(int copy, const struct stat& sourceStatus) {
  const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
  keepUnlessRefused(::futimens(copy, times));
}

}  // namespace platform
