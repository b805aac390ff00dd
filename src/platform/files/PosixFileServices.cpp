#include "platform/files/PosixFileServices.h"

#include "platform/Failure.h"
#include "platform/files/DeletionFlusher.h"
#include "platform/files/EntryPath.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FileDelete.h"
#include "platform/files/FileRename.h"

namespace platform {

const char* osPath(const Text& path) {
  if (path.find('\0') != Text::npos) throw Failure("The name holds a NUL character");
  if (path.empty()) throw Failure("The name is empty");
  return path.c_str();
}

PosixFileServices::PosixFileServices() = default;
PosixFileServices::~PosixFileServices() = default;

// Each service names its operation and paths in the failure it signals, for the trace.
void PosixFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                 CopyProgress* progress, CopyPurpose purpose) try {
  const EntryPath source = openEntryPath(osPath(sourcePath), "Copy");
  const EntryPath destination = openEntryPath(osPath(destinationPath), "Copy");
  copyFileAt(source.directory.get(), source.name.c_str(), destination.directory.get(),
             destination.name.c_str(), CopyOptions{purpose}, progress);
} catch (const Failure& failure) {
  throw Failure("Copy " + sourcePath + " to " + destinationPath, failure.reason());
}

void PosixFileServices::deleteFile(const Text& path) try {
  const EntryPath entry = openEntryPath(osPath(path), "Delete");
  deleteFileAt(entry.directory.get(), entry.name.c_str());
  if (!deletions_) deletions_ = std::make_unique<DeletionFlusher>();
  deletions_->changed(entry.directory.get());
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::renameFile(const Text& oldPath, const Text& newPath) try {
  const EntryPath oldEntry = openEntryPath(osPath(oldPath), "Rename");
  const EntryPath newEntry = openEntryPath(osPath(newPath), "Rename");
  renameFileAt(oldEntry.directory.get(), oldEntry.name.c_str(), newEntry.directory.get(),
               newEntry.name.c_str());
} catch (const Failure& failure) {
  throw Failure("Rename " + oldPath + " to " + newPath, failure.reason());
}

}  // namespace platform
