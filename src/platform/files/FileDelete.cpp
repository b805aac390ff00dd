#include "platform/files/FileDelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"

namespace platform {

void deleteFileAt(int directory, const char* name) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) failWithErrno("Delete");
  if (S_ISDIR(status.st_mode)) throw Failure("Delete: is a directory");
  // unlink never removes a directory, so a directory swapped in after the check survives.
  if (::unlinkat(directory, name, 0) != 0) failWithErrno("Delete");
}

}  // namespace platform
