#include "platform/files/FileDelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"

namespace platform {

// unlink refuses a directory by itself (EISDIR), so no look at the entry comes first: a
// directory swapped in at the name is refused just the same.
void deleteFileAt(int directory, const char* name) {
  if (::unlinkat(directory, name, 0) != 0) failWithErrno("Delete");
}

void deleteFileAt(int directory, const char* name, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) throw Failure("Delete: is a directory");
  // unlink never removes a directory, so a directory swapped in after the check survives.
  if (::unlinkat(directory, name, 0) != 0) failWithErrno("Delete");
}

}  // namespace platform
