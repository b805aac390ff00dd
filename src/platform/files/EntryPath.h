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

// Splits the path at its last separator and opens the directory part ("." when there is
// none) as a place to look up names (O_PATH): that needs no right to list the directory. Fails, naming the context, when the path ends in a separator or the directory
// cannot be opened.
EntryPath openEntryPath(const char* path, const char* context);

}  // namespace platform
