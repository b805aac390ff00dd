#include "platform/files/PosixFileServices.h"

#include "platform/Failure.h"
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

void PosixFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                 CopyProgress* progress, CopyPurpose purpose) {
  const EntryPath source = openEntryPath(osPath(sourcePath), "Copy");
  const EntryPath destination = openEntryPath(osPath(destinationPath), "Copy");
  copyFileAt(source.directory.get(), source.name.c_str(), destination.directory.get(),
             destination.name.c_str(), CopyOptions{purpose}, progress);
}

void PosixFileServices::deleteFile(const Text& path) {
  const EntryPath entry = openEntryPath(osPath(path), "Delete");
  deleteFileAt(entry.directory.get(), entry.name.c_str());
}

void PosixFileServices::renameFile(const Text& oldPath, const Text& newPath) {
  const EntryPath oldEntry = openEntryPath(osPath(oldPath), "Rename");
  const EntryPath newEntry = openEntryPath(osPath(newPath), "Rename");
  renameFileAt(oldEntry.directory.get(), oldEntry.name.c_str(), newEntry.directory.get(),
               newEntry.name.c_str());
}

void renameByLinking(const char* oldPath, const char* newPath) {
  const EntryPath oldEntry = openEntryPath(oldPath, "Rename");
  const EntryPath newEntry = openEntryPath(newPath, "Rename");
  renameByLinkingAt(oldEntry.directory.get(), oldEntry.name.c_str(), newEntry.directory.get(),
                    newEntry.name.c_str());
}

}  // namespace platform
