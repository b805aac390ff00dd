#include "platform/files/PosixFileServices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Failure.h"
#include "platform/files/DeletionFlusher.h"
#include "platform/files/EntryPath.h"
#include "platform/files/FileDelete.h"
#include "platform/files/FileRename.h"
#include "platform/files/FileStatus.h"
#include "platform/files/copy/FileCopy.h"

namespace platform {
namespace {

FileStamp stampOf(const struct stat& status) {
  return {status.st_dev,         status.st_ino,          status.st_size,
          status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

}  // namespace

const char* osPath(const Text& path) {
  if (path.find('\0') != Text::npos) throw Failure("The name holds a NUL character");
  if (path.empty()) throw Failure("The name is empty");
  return path.c_str();
}

PosixFileServices::PosixFileServices() = default;
PosixFileServices::~PosixFileServices() = default;

// Each service names its operation and paths in the failure it signals, for the trace.
FileStamp PosixFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                      CopyProgress* progress, CopyPurpose purpose) try {
  const EntryPath source = openEntryPath(osPath(sourcePath), "Copy");
  const EntryPath destination =
      openEntryPath(osPath(destinationPath), "Copy", DirectoryUse::LookUpAndFlush);
  const DestinationFileSystem target = destinationFileSystemOf(destination.directory.get());
  const CopyNotice notice = [&](const std::string& reason) {
    trace(Failure("Copy " + sourcePath + " to " + destinationPath, reason));
  };
  // Taken in the directory the copy reads from, before it opens the name: whatever comes to
  // stand at the name from here on no longer matches.
  const FileStamp atStart = stampOf(copyFileAt(
      source.directory.get(), source.name.c_str(), destination.directory.get(),
      destination.name.c_str(), CopyOptions{purpose, nullptr, &target, notice}, progress));
  lastCopyTarget_ = target;
  return atStart;
} catch (const Failure& failure) {
  throw Failure("Copy " + sourcePath + " to " + destinationPath, failure.reason());
}

void PosixFileServices::deleteFile(const Text& path) try {
  FileDescriptor unheld;
  removeAt(held_.entryOf(osPath(path), "Delete", unheld));
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::deleteCopiedFile(const Text& path, const FileStamp& copied) try {
  FileDescriptor unheld;
  const HeldDirectories::Entry entry = held_.entryOf(osPath(path), "Delete", unheld);
  const struct stat status = freshStatusAt(entry.directory, entry.name.c_str(), "Delete");
  if (stampOf(status) != copied)
    throw Failure("Delete", "the file is no longer the one that was copied");
  removeAt(entry, &status);
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::removeAt(const HeldDirectories::Entry& entry, const struct stat* status) {
  if (status)
    deleteFileAt(entry.directory, entry.name.c_str(), *status);
  else
    deleteFileAt(entry.directory, entry.name.c_str());
  if (!deletions_) deletions_ = std::make_unique<DeletionFlusher>();
  // The deletion of a file just moved within one such file system is committed by the next
  // file's copy.
  const bool carried = status && lastCopyTarget_ && lastCopyTarget_->commitCarriesEarlierChanges &&
                       lastCopyTarget_->device == status->st_dev;
  deletions_->changed(entry.directory, entry.identity.device, entry.identity.inode, carried);
}

DirectoryHold PosixFileServices::holdDirectories() {
  held_.hold();
  return DirectoryHold([this] { held_.release(); });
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
