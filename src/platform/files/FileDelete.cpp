#include "platform/files/FileDelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/files/FileStatus.h"

namespace platform {

void deleteFileAt(int directory, const char* name) {
  if (S_ISDIR(entryStatusAt(directory, name, "Delete").st_mode))
    throw Failure("Delete: is a directory");
  // unlink never removes a directory, so a directory swapped in after the check survives.
  if (::unlinkat(directory, name, 0) != 0) failWithErrno("Delete");
}

}  // namespace platform
