#pragma once

#include "platform/files/CopyProgress.h"

namespace platform {

// Copies one regular file so that the destination name either keeps what it held or holds
// the whole new copy, flushed to the disk, with the source's permission bits and times.
// Fails, writing nothing, when both paths name one file; a failed copy leaves nothing.
void copyFileDurably(const char* sourcePath, const char* destinationPath,
                     CopyProgress* progress = nullptr);

}  // namespace platform
