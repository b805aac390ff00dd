#pragma once

namespace platform {

// Gives the entry at the old name the new name, each name taken in its open directory.
// Never replaces a file that holds the new name, and never renames a directory.
void renameFileAt(int oldDirectory, const char* oldName, int newDirectory, const char* newName);

// The same as link-then-unlink, for file systems that refuse RENAME_NOREPLACE: fails,
// touching nothing, when the new name is taken or the old name is a directory.
void renameByLinkingAt(int oldDirectory, const char* oldName, int newDirectory,
                       const char* newName);

}  // namespace platform
