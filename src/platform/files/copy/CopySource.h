#pragma once

#include <sys/stat.h>

#include "platform/files/FileDescriptor.h"

namespace platform {

// The named entry itself, held without being opened (O_PATH), with its status read fresh:
// what it is can be known before anything reads it. A symbolic link is held as the link.
struct HeldEntry {
  FileDescriptor place;
  struct stat status {};
};

HeldEntry holdEntry(int directory, const char* name);

// The file a copy reads, open, with what it was when the copy began.
struct CopySource {
  FileDescriptor file;
  struct stat status {};
};

// Opens the held entry for reading only when it is a regular file, so a device, a FIFO or a
// socket is never opened: the very file held is opened, and no other can be swapped in under
// its name meanwhile. A symbolic link is followed only when asked, and then only through
// links that mayFollowLink allows (TrustedLinks.h), to a file held and opened the same way.
// Another process's lease on the file is waited out (it is told to let go) unless the caller
// would rather not wait, and then the open fails.
enum class LeaseWait { UntilLetGo, Never };
CopySource openHeldSource(HeldEntry held, int directory, const char* name, bool followLink,
                          LeaseWait leaseWait = LeaseWait::UntilLetGo);

// Fails unless the open source is still the file it was when the copy began: the same inode,
// size, and modification and change times.
void confirmUnchanged(const CopySource& source);

}  // namespace platform
