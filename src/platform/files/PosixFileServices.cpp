/*
 * Turns path-based file requests into work on open directories: osPath checks each path, the path
 * is split into a directory and a name, and the call acts on that name. A copy returns a stamp of
 * its source as it was at the start, and deleteCopiedFile deletes only a file that still bears
 * that stamp. From beginTransfer to commitTransfer both go through one TransferSession, which
 * reuses open directories and gathers what its commit must flush. Outside a transfer each copy
 * stands alone, and the directories deletions change are reported to a DeletionFlusher.
 */
#include "platform/files/PosixFileServices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "platform/Failure.h"
#include "platform/files/DeletionFlusher.h"
#include "platform/files/EntryPath.h"
#include "platform/files/FileDelete.h"
#include "platform/files/FileRename.h"
#include "platform/files/FileStatus.h"
#include "platform/files/TransferSession.h"
#include "platform/files/copy/FileCopy.h"

namespace platform {
namespace {

// Fills FileStamp by position, so the order here must match its members. Device and inode tell
// which file it is, the rest whether it changed; a program can set the modification time back, but
// not the change time.
FileStamp stampOf(const struct stat& status) {
  return {status.st_dev,         status.st_ino,          status.st_size,
          status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

// What a copy could not keep of its source goes to the trace, under the copy's paths.
CopyNotice noticeFor(const Text& sourcePath, const Text& destinationPath) {
  // Holds both paths by reference, so it may be called only while the caller's strings live, as
  // they do for the length of the copy.
  return [&sourcePath, &destinationPath](const std::string& reason) {
    trace(Failure("Copy " + sourcePath + " to " + destinationPath, reason));
  };
}

}  // namespace

const char* osPath(const Text& path) {
  if (path.find('\0') != Text::npos) throw Failure("The name holds a NUL character");
  if (path.empty()) throw Failure("The name is empty");
  // The pointer belongs to the path given and is good only while that text lives unchanged.
  return path.c_str();
}

// Constructor and destructor stand here because the header only declares DeletionFlusher and
// TransferSession, and unique_ptr needs the full types to destroy them.
PosixFileServices::PosixFileServices() = default;
PosixFileServices::~PosixFileServices() = default;

// Each service names its operation and paths in the failure it signals, for the trace.
FileStamp PosixFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                      CopyProgress* progress, CopyPurpose purpose) try {
  if (transfer_) return copyInTransfer(sourcePath, destinationPath, progress, purpose);
  const EntryPath source = openEntryPath(osPath(sourcePath), "Copy");
  const EntryPath destination =
      openEntryPath(osPath(destinationPath), "Copy", DirectoryUse::LookUpAndFlush);
  // Taken in the directory the copy reads from, before it opens the name: whatever comes to
  // stand at the name from here on no longer matches.
  return stampOf(copyFileAt(
      source.directory.get(), source.name.c_str(), destination.directory.get(),
      destination.name.c_str(),
      CopyOptions{purpose, nullptr, nullptr, noticeFor(sourcePath, destinationPath)}, progress));
} catch (const Failure& failure) {
  // Takes over the reason alone, so the short inner context gives way to the one with the paths.
  throw Failure("Copy " + sourcePath + " to " + destinationPath, failure.reason());
}

FileStamp PosixFileServices::copyInTransfer(const Text& sourcePath, const Text& destinationPath,
                                            CopyProgress* progress, CopyPurpose purpose) {
  // Both directories come before takeBegun: opening a new one raises the session's count, and a
  // copy begun ahead under the old count is then refused.
  const TransferEntry source = transfer_->source(osPath(sourcePath));
  const TransferEntry destination = transfer_->destination(osPath(destinationPath));
  const std::optional<ForeseenCopy> next = transfer_->takeForeseen();
  // Must live until copyFileAt returns, as the options hold only a plain pointer to it. The
  // session's own slot is empty from here on, free for the copy that beginAhead may put there
  // meanwhile.
  const std::unique_ptr<BegunCopy> begun = transfer_->takeBegun(sourcePath, destinationPath);
  KeptFiles kept;
  CopyOptions options{purpose, nullptr, &destination.fileSystem,
                      noticeFor(sourcePath, destinationPath)};
  options.commitLater = true;
  options.kept = &kept;
  options.begunAhead = begun.get();
  // The next copy's writes go to the disk with this one's, which it never overtakes: it is
  // named only in its own turn, after its own wait.
  if (next)
    options.whileWrittenOut = [&] {
      transfer_->beginAhead(*next, purpose);
    };
  struct stat atStart {};
  try {
    atStart = copyFileAt(source.directory, source.name.c_str(), destination.directory,
                         destination.name.c_str(), options, progress);
  } catch (const Failure&) {
    // A copy begun ahead during this one does not outlast its failure.
    transfer_->dropAhead();
    throw;
  }
  // Reached only by a copy that succeeded. The source's device goes along because a move deletes
  // there next, and the commit then has an open file on that file system.
  transfer_->copied(std::move(kept), destination.fileSystem, atStart.st_dev);
  return stampOf(atStart);
}

void PosixFileServices::deleteFile(const Text& path) try {
  FileDescriptor unheld;
  removeAt(held_.entryOf(osPath(path), "Delete", unheld));
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::deleteCopiedFile(const Text& path, const FileStamp& copied) try {
  if (transfer_) return deleteCopiedInTransfer(path, copied);
  FileDescriptor unheld;
  const HeldDirectories::Entry entry = held_.entryOf(osPath(path), "Delete", unheld);
  const struct stat status = freshStatusAt(entry.directory, entry.name.c_str(), "Delete");
  // If the source had 100 bytes when copied and has 120 now, the stamps differ and the file stays
  // where it is.
  if (stampOf(status) != copied)
    throw Failure("Delete", "the file is no longer the one that was copied");
  removeAt(entry, &status);
} catch (const Failure& failure) {
  throw Failure("Delete " + path, failure.reason());
}

void PosixFileServices::deleteCopiedInTransfer(const Text& path, const FileStamp& copied) {
  const TransferEntry entry = transfer_->source(osPath(path));
  const struct stat status = freshStatusAt(entry.directory, entry.name.c_str(), "Delete");
  if (stampOf(status) != copied)
    throw Failure("Delete", "the file is no longer the one that was copied");
  deleteFileAt(entry.directory, entry.name.c_str(), status);
  // Told only once the file is gone, with the device taken from the status read before the
  // deletion.
  transfer_->deleted(entry.directory, status.st_dev, entry.fileSystem);
}

void PosixFileServices::removeAt(const HeldDirectories::Entry& entry, const struct stat* status) {
  if (status)
    deleteFileAt(entry.directory, entry.name.c_str(), *status);
  else
    deleteFileAt(entry.directory, entry.name.c_str());
  // The flusher is made at the first deletion, so services that never delete do without one. A
  // deletion that throws never gets here, and no directory is reported for it.
  if (!deletions_) deletions_ = std::make_unique<DeletionFlusher>();
  deletions_->changed(entry.directory, entry.identity.device, entry.identity.inode);
}

DirectoryHold PosixFileServices::holdDirectories() {
  held_.hold();
  // The hold points back to these services, so they must outlive it.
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

void PosixFileServices::foreseeNextCopy(const Text& sourcePath, const Text& destinationPath) {
  // Outside a transfer the word is dropped, as only a session can begin a copy ahead.
  if (transfer_) transfer_->foresee({sourcePath, destinationPath});
}

void PosixFileServices::beginTransfer() {
  // Replaces a session that is still open without committing it, so each transfer needs its commit
  // before the next begins.
  transfer_ = std::make_unique<TransferSession>();
}

void PosixFileServices::commitTransfer() try {
  // Taken out of the member first, so the transfer is over even when the commit throws, and later
  // calls run on their own. With no transfer open this does nothing.
  const std::unique_ptr<TransferSession> ending = std::move(transfer_);
  if (ending) ending->commit();
} catch (const Failure& failure) {
  throw Failure("Commit the transfer", failure.reason());
}

}  // namespace platform
