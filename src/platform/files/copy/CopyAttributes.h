#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/files/copy/CopyPurpose.h"

namespace platform {

// Hears what a copy could not keep of its source though the copy went on, in the copy's words.
using CopyNotice = std::function<void(const std::string& reason)>;

// Gives the copy what it keeps of its source, as cp -p and mv do: for a move the owner and
// group where the process may give them; the extended attributes and the access ACL; the
// permission bits, with setuid and setgid only where the copy has the source's owner and
// group both; the access and modification times. What the destination cannot hold (it refuses
// with EPERM, ENOSYS or EOPNOTSUPP) is passed over, so the content still lands; any other
// error fails the copy.
//
// Access never widens: a source without an ACL leaves a copy without one (entries inherited
// from the destination directory's default ACL are removed), and where the destination cannot
// hold the source's ACL the copy's group bits are those the ACL gave the owning group, the
// named entries are dropped, and the notice hears of it.
void keepAttributes(int copy, int source, const struct stat& sourceStatus, CopyPurpose purpose,
                    const CopyNotice& notice = {});

// Gives the copy the source's access and modification times again once it has its name:
// some file systems (fusefat) drop the times set on a file when it is renamed or linked into
// place. A refusal is passed over as above.
void keepTimes(int copy, const struct stat& sourceStatus);

// The permission bits a copy gets: the source's, less setuid and setgid unless the copy has
// the source's owner and group.
mode_t keptMode(const struct stat& source, uid_t copyOwner, gid_t copyGroup);

}  // namespace platform
