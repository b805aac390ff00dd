#include "platform/files/TransferSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"

namespace platform {
namespace {

constexpr const char* kContext = "Commit";

}  // namespace

// The path is the directory joined with a name; as long as the text before the last
// separator stays the same, so does the directory it was opened and checked as. The open
// directory pins it: one renamed meanwhile is still the one the list read.
TransferEntry TransferSession::open(OpenDirectory& slot, const Text& path, DirectoryUse use) {
  if (std::optional<TransferEntry> open = alreadyOpen(slot, path)) return *open;
  ++openings_;
  const size_t slash = path.rfind('/');
  slot.entry = openEntryPath(path.c_str(), "Copy", use);
  slot.path = slash == Text::npos ? std::string() : path.substr(0, slash + 1);
  slot.fileSystem = destinationFileSystemOf(slot.entry.directory.get());
  return {slot.entry.directory.get(), slot.fileSystem, slot.entry.name};
}

std::optional<TransferEntry> TransferSession::alreadyOpen(OpenDirectory& slot, const Text& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == Text::npos ? std::string() : path.substr(0, slash + 1);
  if (slot.entry.directory.get() < 0 || slot.path != directory) return std::nullopt;
  return TransferEntry{slot.entry.directory.get(), slot.fileSystem,
                       slash == Text::npos ? path : path.substr(slash + 1)};
}

TransferEntry TransferSession::source(const Text& path) {
  return open(source_, path, DirectoryUse::LookUp);
}

TransferEntry TransferSession::destination(const Text& path) {
  return open(destination_, path, DirectoryUse::LookUpAndFlush);
}

void TransferSession::beginAhead(const ForeseenCopy& next, CopyPurpose purpose) {
  const std::optional<TransferEntry> source = alreadyOpen(source_, next.sourcePath);
  const std::optional<TransferEntry> destination = alreadyOpen(destination_, next.destinationPath);
  if (!source || !destination || next.sourcePath.find('\0') != Text::npos ||
      next.destinationPath.find('\0') != Text::npos)
    return;
  begun_ = {next, openings_,
            beginCopyAhead(source->directory, source->name.c_str(), destination->directory,
                           destination->fileSystem, purpose)};
}

std::unique_ptr<BegunCopy> TransferSession::takeBegun(const Text& sourcePath,
                                                      const Text& destinationPath) {
  Ahead begun = std::exchange(begun_, {});
  if (!begun.copy || begun.openings != openings_ || begun.paths.sourcePath != sourcePath ||
      begun.paths.destinationPath != destinationPath)
    return nullptr;
  return std::move(begun.copy);
}

void TransferSession::touched(dev_t device, FileDescriptor file, bool leftToTheCommit) {
  Changed& changed = changed_[device];
  if (file.get() >= 0) changed.file = std::move(file);
  changed.leftToTheCommit = changed.leftToTheCommit || leftToTheCommit;
}

void TransferSession::copied(KeptFiles kept, const DestinationFileSystem& destination,
                             dev_t sourceDevice) {
  touched(destination.device, std::move(kept.copy), kept.leftToTheCommit);
  if (sourceDevice != destination.device) touched(sourceDevice, std::move(kept.source), false);
}

// A deletion in a directory that cannot be opened for reading cannot be flushed on its own;
// the commit of its file system, where there is one, carries it. Nothing is lost either way:
// at worst a cut leaves the file in both places.
void TransferSession::leaveToTheCommit(int directory, dev_t device) {
  const auto found = changed_.find(device);
  if (found != changed_.end() && found->second.file.get() >= 0) {
    found->second.leftToTheCommit = true;
    return;
  }
  FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() >= 0) touched(device, std::move(readable), true);
}

void TransferSession::deleted(int directory, dev_t device,
                              const DestinationFileSystem& fileSystem) {
  if (fileSystem.order != FlushOrder::FlushTwice) return leaveToTheCommit(directory, device);
  struct stat status {};
  if (::fstat(directory, &status) != 0) failWithErrno(kContext);
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  if (deletionDirectories_.contains(identity)) return;
  FileDescriptor readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return leaveToTheCommit(directory, device);
  deletionDirectories_.emplace(identity, std::move(readable));
}

void TransferSession::commit() {
  dropAhead();
  // Not fsync of one file: where a journal can commit one file alone (ext4's fast commits,
  // btrfs's log), that would leave the others behind.
  for (const auto& [device, changed] : changed_)
    if (changed.leftToTheCommit && ::syncfs(changed.file.get()) != 0) failWithErrno(kContext);
  for (const auto& [identity, directory] : deletionDirectories_) flushDirectory(directory.get());
  // A commit under way when the file system was shut down may still have answered 0; a
  // flush of one of its files asked now refuses there.
  for (const auto& [device, changed] : changed_)
    if (::fdatasync(changed.file.get()) != 0) failWithErrno(kContext);
}

}  // namespace platform
