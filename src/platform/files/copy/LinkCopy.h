#pragma once

namespace platform {

// Makes a symbolic link at the destination name with the same target text as the source
// link, its owner where the process may give it and its times, replacing whatever file stood
// there; the target itself is never looked at, so a dangling link is copied too. Fails when
// the destination name is the source link, or a directory, or when the source link changes
// meanwhile; a failed copy leaves nothing. The caller flushes the directory.
void copyLinkAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                const char* destinationName);

}  // namespace platform
