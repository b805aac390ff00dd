#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// What stood at a copy's destination name before the copy took the name.
enum class Replaced { Nothing, SameContent, Trashed };

// Run by a copy just before it puts its file at the destination name: a file that stands
// there and holds other content than the open source is moved to the user's trash first
// (Trash.h), so that what the copy replaces can still be restored; one with the very same
// bytes, such as the copy left by an earlier attempt, is replaced where it stands. Fails,
// touching nothing, where the file would have to go and no trash can keep it.
Replaced keepReplacedFileAt(int directory, const char* name, int source, off_t sourceSize);

// The same for a symbolic link about to be put at the name: a link there with the same
// target text stays to be replaced.
Replaced keepReplacedLinkAt(int directory, const char* name, const std::string& target);

}  // namespace platform
