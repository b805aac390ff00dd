#pragma once

namespace platform {

// Gives the entry at the old name the new name, each name taken in its open directory.
// Never replaces a file that holds the new name, and never renames a directory. Where both
// names already find the one file under different spellings (a case-only change on a
// case-insensitive file system), the entry takes the new spelling; the very same name is a
// successful no-op.
//
// File systems differ in what they offer, so it takes the first way that one accepts:
// rename without replacing; else a hard link under the new name and the old one removed;
// else, where hard links are refused too, the new name taken first with an exclusive create
// and the file renamed over that empty placeholder, which goes again on any failure. A file
// another process makes at the new name meanwhile fails the rename and stays.
void renameFileAt(int oldDirectory, const char* oldName, int newDirectory, const char* newName);

// The ways below the first, each on its own, for file systems that refuse the one above it.
// Both fail, touching nothing, when the new name is taken or the old name is a directory.
void renameByLinkingAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName);
void renameWhereFreeAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName);

}  // namespace platform
