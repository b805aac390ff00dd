#pragma once

#include <memory>
#include <vector>

#include "platform/Text.h"
#include "platform/files/NameList.h"
#include "platform/files/ShownDirectories.h"

namespace platform {

// A directory is read in one pass that splits its entries, with their exact bytes, into its
// subdirectories (dot-directories left out) and its files: every other entry but dot files.
// A symbolic link lists as what it points to. Each read throws a Failure when the directory
// cannot be opened and read. The identity, when asked for, is that of the directory actually
// read, whatever its path names afterwards.

// The subdirectories of a directory, sorted for display. The files of the same read are kept
// as the last read, so that a file list set to this directory next takes them instead of
// reading the directory again.
std::vector<Text> readSubdirectories(const Text& path, DirectoryIdentity* identity = nullptr);

// The files of a directory, sorted for display: those of the last read when it was of this
// same directory and the directory has not changed since, else from a new read.
std::shared_ptr<const NameList> filesOf(const Text& path, DirectoryIdentity* identity = nullptr);

// The files of a directory from a new read, whatever was read before.
std::shared_ptr<const NameList> readFiles(const Text& path, DirectoryIdentity* identity = nullptr);

// Drops the last read. The lists call this once the event that read it has been handled, so
// no read outlives it and the next setting of a path or refresh reads the disk again.
void forgetLastRead();

}  // namespace platform
