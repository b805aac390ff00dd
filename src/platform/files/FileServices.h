#pragma once

#include "platform/Text.h"
#include "platform/files/CopyProgress.h"
#include "platform/files/CopyPurpose.h"

namespace platform {

// The operating system's file services, on full paths. Each either does all it promises or
// throws a Failure.
class FileServices {
 public:
  virtual ~FileServices() = default;

  // Puts a copy of the source file at the destination path. Fails, touching nothing, when
  // both paths name the same file. The progress, when given, hears of every stretch copied
  // and may stop the copy, which then fails. A copy for a move keeps what a move keeps.
  virtual void copyFile(const Text& sourcePath, const Text& destinationPath,
                        CopyProgress* progress = nullptr,
                        CopyPurpose purpose = CopyPurpose::Copy) = 0;

  // Removes the one non-directory entry that the path names.
  virtual void deleteFile(const Text& path) = 0;

  // Gives the file at the old path the new path. Never replaces a file that holds the new name.
  virtual void renameFile(const Text& oldPath, const Text& newPath) = 0;
};

}  // namespace platform
