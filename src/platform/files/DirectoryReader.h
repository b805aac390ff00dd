#pragma once

#include <vector>

#include "platform/Text.h"

namespace platform {

enum class EntryKind { Subdirectories, Files };

// Reads the names of one kind in a directory, with their exact bytes, sorted the way the lists
// show them: its subdirectories (dot-directories left out), or every other entry but dot
// files. Throws a Failure when the directory cannot be opened and read.
std::vector<Text> readDirectory(const Text& path, EntryKind kind);

// Sorts names case-insensitively, the exact bytes breaking ties so the order is total.
void sortNamesForDisplay(std::vector<Text>& names);

}  // namespace platform
