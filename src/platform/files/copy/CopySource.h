#pragma once

#include <sys/stat.h>

#include "platform/files/FileDescriptor.h"

namespace platform {

// The file a copy reads, open, with what it was when the copy began.
struct CopySource {
  FileDescriptor file;
  struct stat status {};
};

// Opens the named entry for reading only when it is a regular file: the type is checked on
// the name first, and then on the file found, before anything is opened for reading, so a
// device, a FIFO or a socket is never opened. A symbolic link is followed only when asked,
// and then only through links that mayFollowLink allows (TrustedLinks.h).
// The name's status, where the caller has just read it, saves reading it again.
CopySource openCopySource(int directory, const char* name, bool followLink,
                          const struct stat* named = nullptr);

// Fails unless the open source is still the file it was when the copy began: the same inode,
// size, and modification and change times.
void confirmUnchanged(const CopySource& source);

}  // namespace platform
