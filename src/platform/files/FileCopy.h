#pragma once

#include "platform/files/CopyProgress.h"
#include "platform/files/CopyPurpose.h"

namespace platform {

struct CopyOptions {
  CopyPurpose purpose = CopyPurpose::Copy;
};

// Copies one regular file, each name taken in its open directory, so that the destination
// name either keeps what it held or holds the whole new copy, flushed to the disk, with the
// source's permission bits and times. Fails, writing nothing, when both names are one file;
// a failed copy leaves nothing.
void copyFileAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                const char* destinationName, const CopyOptions& options = {},
                CopyProgress* progress = nullptr);

}  // namespace platform
