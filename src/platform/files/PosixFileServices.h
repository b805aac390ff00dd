#pragma once

#include <sys/stat.h>

#include <memory>

#include "platform/files/FileServices.h"
#include "platform/files/HeldDirectories.h"

namespace platform {

class DeletionFlusher;
class TransferSession;

// The file services over POSIX calls, acting on the exact bytes of every path: each splits
// its paths, opens the directories they name and acts on the names in them. The directories
// that deletions change are flushed on a thread of the services' own, except within a
// transfer, whose commit at its end carries them.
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
  void foreseeNextCopy(const Text& sourcePath, const Text& destinationPath) override;
  void beginTransfer() override;
  void commitTransfer() override;

 private:
  FileStamp copyInTransfer(const Text& sourcePath, const Text& destinationPath,
                           CopyProgress* progress, CopyPurpose purpose);
  void deleteCopiedInTransfer(const Text& path, const FileStamp& copied);
  void removeAt(const HeldDirectories::Entry& entry, const struct stat* status = nullptr);

  HeldDirectories held_;
  std::unique_ptr<DeletionFlusher> deletions_;
  std::unique_ptr<TransferSession> transfer_;
};

// A path as the OS takes it: throws when the text holds a NUL, which would cut it short.
const char* osPath(const Text& path);

}  // namespace platform
