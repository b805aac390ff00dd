#pragma once

#include <string>

#include "platform/files/FileDescriptor.h"

namespace platform {

// The directory that holds a path's last name, open, and that name: every operation on the
// entry goes through the open directory, so the path is resolved once.
struct EntryPath {
  FileDescriptor directory;
  std::string name;
};

// Opens the directory that holds the path's last name as a place to look up names (O_PATH,
// which needs no right to list it). Where a list shows the directory the path starts with,
// that directory is checked to be the one the list read, and the steps after it are walked
// from there, through links only where mayFollowLink allows (TrustedLinks.h); any other path is
// split at its last separator ("." when there is none). Fails, naming the context, when the path
// ends in a separator, a directory cannot be opened, or a shown path now names another directory.
// A directory that is to be flushed as well, such as a copy's destination, is opened for
// reading where the user may read it, so the flush needs no second open.
enum class DirectoryUse { LookUp, LookUpAndFlush };
EntryPath openEntryPath(const char* path, const char* context,
                        DirectoryUse use = DirectoryUse::LookUp);

}  // namespace platform
