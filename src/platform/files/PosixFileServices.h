#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "platform/files/FileServices.h"
#include "platform/files/HeldDirectories.h"
#include "platform/files/copy/CopyDurability.h"

namespace platform {

class DeletionFlusher;

// The file services over POSIX calls, acting on the exact bytes of every path: each splits
// its paths, opens the directories they name and acts on the names in them. The directories
// that deletions change are flushed on a thread of the services' own.
class PosixFileServices : public FileServices {
 public:
  PosixFileServices();
  ~PosixFileServices() override;
  PosixFileServices(const PosixFileServices&) = delete;
  PosixFileServices& operator=(const PosixFileServices&) = delete;

  FileStamp copyFile(const Text& sourcePath, const Text& destinationPath,
                     CopyProgress* progress = nullptr,
                     CopyPurpose purpose = CopyPurpose::Copy) override;
  void deleteFile(const Text& path) override;
  void deleteCopiedFile(const Text& path, const FileStamp& copied) override;
  void renameFile(const Text& oldPath, const Text& newPath) override;
  DirectoryHold holdDirectories() override;

 private:
  void removeAt(const HeldDirectories::Entry& entry, const struct stat* status = nullptr);

  HeldDirectories held_;
  std::unique_ptr<DeletionFlusher> deletions_;
  std::optional<DestinationFileSystem> lastCopyTarget_;
};

// A path as the OS takes it: throws when the text holds a NUL, which would cut it short.
const char* osPath(const Text& path);

}  // namespace platform
