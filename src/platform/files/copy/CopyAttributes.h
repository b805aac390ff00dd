#pragma once

#include <sys/stat.h>

#include "platform/files/copy/CopyPurpose.h"

namespace platform {

// Gives the copy what it keeps of its source, as cp -p and mv do: for a move the owner and
// group where the process may give them; the extended attributes and the access ACL; the
// permission bits, with setuid and setgid only where the copy has the source's owner and
// group both; the access and modification times. What the destination cannot hold (it refuses
// with EPERM, ENOSYS or EOPNOTSUPP) is passed over, so the content still lands; any other
// error fails the copy.
void keepAttributes(int copy, int source, const struct stat& sourceStatus, CopyPurpose purpose);

// Gives the copy the source's access and modification times again once it has its name:
// some file systems (fusefat) drop the times set on a file when it is renamed or linked into
// place. A refusal is passed over as above.
void keepTimes(int copy, const struct stat& sourceStatus);

// The permission bits a copy gets: the source's, less setuid and setgid unless the copy has
// the source's owner and group.
mode_t keptMode(const struct stat& source, uid_t copyOwner, gid_t copyGroup);

}  // namespace platform
