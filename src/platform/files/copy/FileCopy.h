#pragma once

#include <sys/stat.h>

#include "platform/files/copy/CopyAttributes.h"
#include "platform/files/copy/CopyDurability.h"
#include "platform/files/copy/CopyProgress.h"
#include "platform/files/copy/CopyPurpose.h"

namespace platform {

struct CopyOptions {
  CopyPurpose purpose = CopyPurpose::Copy;
  // Hears each step that makes the copy last, where given.
  CopySteps* steps = nullptr;
  // The destination's file system, where the caller has looked it up already.
  const DestinationFileSystem* destination = nullptr;
  // Hears what the copy could not keep of its source, where given.
  CopyNotice notice = {};
};

// Copies one regular file, each name taken in its open directory, so that the destination
// name either keeps what it held or holds the whole new copy, flushed to the disk, with what
// the copy keeps of its source (CopyAttributes.h). A file with other content that the copy
// replaces goes to the user's trash first (ReplacedFile.h). Fails, writing nothing, when both names
// are one file, when the source is no regular file, and when it changes while it is copied;
// a failed copy leaves nothing, except when the last flushes fail: the copy then stands in
// place but is not known to be on the disk, and the copy fails all the same.
//
// A copy follows a symbolic link to the file it names. A copy for a move keeps the owner
// where it may, and a symbolic link stays a link: a new one with the same target text.
// Returns the status of the source's entry itself as it stood before the copy opened it.
struct stat copyFileAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                       const char* destinationName, const CopyOptions& options = {},
                       CopyProgress* progress = nullptr);

// Flushes the open directory's entries to the disk; fails where the flush fails.
void flushDirectory(int directory, const CopyOptions& options = {});

}  // namespace platform
