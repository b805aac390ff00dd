#pragma once

#include <memory>
#include <vector>

#include "platform/Text.h"
#include "platform/files/DirectoryReader.h"

namespace platform {

// One read of a directory serves both lists: the directory list reads the subdirectories and
// the files together and hands the files on here, and a file list set to that directory in
// the same event takes them instead of reading it again. They wait only while that event is
// handled; the next turn of the event loop drops them, so no read outlives it.

// Keeps the files of the read for the rest of the event; the subdirectories, sorted for
// display, are given back.
std::vector<Text> keepFilesOfRead(const Text& path, DirectoryContents contents);

// The kept files of this path, sorted for display, when the directory has not changed since
// they were read; else none.
std::shared_ptr<const NameList> takeKeptFiles(const Text& path, DirectoryIdentity* identity);

}  // namespace platform
