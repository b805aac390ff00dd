#pragma once

#include <sys/stat.h>

namespace platform {

// Removes the one non-directory entry of that name in the open directory.
void deleteFileAt(int directory, const char* name);

// The same, with the entry's status as the caller has just read it.
void deleteFileAt(int directory, const char* name, const struct stat& status);

}  // namespace platform
