#pragma once

#include <vector>

#include "platform/Text.h"
#include "platform/files/ShownDirectories.h"

namespace platform {

enum class EntryKind { Subdirectories, Files };

// Reads the names of one kind in a directory, with their exact bytes, sorted the way the lists
// show them: its subdirectories (dot-directories left out), or every other entry but dot
// files. Throws a Failure when the directory cannot be opened and read. The identity, when
// asked for, is that of the directory actually read, whatever the path names afterwards.
std::vector<Text> readDirectory(const Text& path, EntryKind kind,
                                DirectoryIdentity* identity = nullptr);

// Sorts names case-insensitively, the exact bytes breaking ties so the order is total.
void sortNamesForDisplay(std::vector<Text>& names);

}  // namespace platform
