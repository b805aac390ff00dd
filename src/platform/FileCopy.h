#pragma once

namespace platform {

// Copies one regular file so that the destination name either keeps what it held or holds
// the whole new copy, flushed to the disk. Fails, writing nothing, when both name one file.
void copyFileDurably(const char* sourcePath, const char* destinationPath);

}  // namespace platform
