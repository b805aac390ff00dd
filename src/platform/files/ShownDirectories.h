#pragma once

#include <cstdint>
#include <vector>

#include "platform/Text.h"

namespace platform {

// Which directory a path named when it was opened and read: its device and inode.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

// The directories the lists show, each as it was when its list read it. The file services
// check a path against these before they act in it, so a directory swapped under a list
// (renamed away, a link put in its place) is never mistaken for the one the user saw.
// Each list holds at most one record, keyed by the list itself.
void recordShownDirectory(const void* list, const Text& path, DirectoryIdentity identity);
// For a list that shows a directory it may enter but not read: the one the path names now,
// or no record when it names none.
void recordShownDirectoryAsItStands(const void* list, const Text& path);
void forgetShownDirectory(const void* list);

// The identities that the lists showing exactly this path read; empty when none shows it.
std::vector<DirectoryIdentity> shownIdentitiesOf(const Text& path);

}  // namespace platform
