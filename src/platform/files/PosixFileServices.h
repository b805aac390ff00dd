#pragma once

#include "platform/files/FileServices.h"

namespace platform {

// The file services over POSIX calls, acting on the exact bytes of every path: each splits
// its paths, opens the directories they name and acts on the names in them.
class PosixFileServices : public FileServices {
 public:
  FileStamp copyFile(const Text& sourcePath, const Text& destinationPath,
                     CopyProgress* progress = nullptr,
                     CopyPurpose purpose = CopyPurpose::Copy) override;
  void deleteFile(const Text& path) override;
  void deleteCopiedFile(const Text& path, const FileStamp& copied) override;
  void renameFile(const Text& oldPath, const Text& newPath) override;
};

// A path as the OS takes it: throws when the text holds a NUL, which would cut it short.
const char* osPath(const Text& path);

}  // namespace platform
