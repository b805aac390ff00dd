#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/files/EntryPath.h"

namespace platform {

// Whether a symbolic link may be followed. The kernel refuses, in sticky world-writable
// directories only, to follow a link that neither belongs to the user nor to the directory's
// owner, since anyone may have planted it there; a team directory or a share lets others plant
// links just as well, so the same rule holds here in every directory.
bool mayFollowLink(const struct stat& link, const struct stat& holdingDirectory);

// The entry the name in the open directory comes to once every symbolic link on the way is
// followed, each only where mayFollowLink allows it, step by step and never through a link
// the rule refuses. The entry found is no link. Fails, naming the context, on a link the rule
// refuses, a step that is missing or no directory, and more than 40 links.
EntryPath followTrustedLinks(int directory, const std::string& name, const char* context);

// Opens the directory that the name in the open directory is, or that it leads to through
// links that mayFollowLink allows, as a place to look names up in.
FileDescriptor openTrustedDirectory(int directory, const std::string& name, const char* context);

}  // namespace platform
