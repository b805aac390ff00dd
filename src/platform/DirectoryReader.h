#pragma once

#include <vector>

#include "platform/Text.h"

namespace platform {

struct DirectoryContents {
  std::vector<Text> subdirectories;  // dot-directories left out
  std::vector<Text> files;           // every non-directory entry but dot files
};

// Reads a directory with the exact bytes of every name, each half sorted the way the lists
// show them. Throws a Failure when the directory cannot be opened and read.
DirectoryContents readDirectory(const Text& path);

// Sorts names case-insensitively, the exact bytes breaking ties so the order is total.
void sortNamesForDisplay(std::vector<Text>& names);

}  // namespace platform
