#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/Text.h"
#include "platform/files/copy/CopyProgress.h"
#include "platform/files/copy/CopyPurpose.h"

namespace platform {

// Which file a name held and how it stood: device and inode, size, modification and change
// times. A file renamed away and back, linked, written or truncated changes one of them.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// While a command holds it, each directory its operations act in is opened and checked once,
// at the first of them, and serves the rest: the open directory stays the very one checked,
// whatever its path comes to name meanwhile. Released when the hold goes, so that no drive is
// kept busy past the command.
class DirectoryHold {
 public:
  explicit DirectoryHold(std::function<void()> release = {}) : release_(std::move(release)) {}
  DirectoryHold(DirectoryHold&& other) noexcept : release_(std::exchange(other.release_, {})) {}
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  DirectoryHold& operator=(DirectoryHold&&) = delete;
  ~DirectoryHold() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

// The operating system's file services, on full paths. Each either does all it promises or
// throws a Failure.
class FileServices {
 public:
  virtual ~FileServices() = default;

  // Puts a copy of the source file at the destination path. Fails, touching nothing, when
  // both paths name the same file. The progress, when given, hears of every stretch copied
  // and may stop the copy, which then fails. A copy for a move keeps what a move keeps.
  // Returns the source as it stood when the copy began.
  virtual FileStamp copyFile(const Text& sourcePath, const Text& destinationPath,
                             CopyProgress* progress = nullptr,
                             CopyPurpose purpose = CopyPurpose::Copy) = 0;

  // Removes the one non-directory entry that the path names.
  virtual void deleteFile(const Text& path) = 0;

  // Removes the file a copy was made of, as a move does after it: only while the path still
  // holds that very file as it stood when its copy began. Anything else there, such as a
  // newer version an editor saved meanwhile, fails the delete and stays.
  virtual void deleteCopiedFile(const Text& path, const FileStamp& copied) = 0;
  // Moves a file as Move does: copies it for the move, then deletes the very file it copied.
  // Services that run their calls elsewhere run both as one call.
  virtual void moveFile(const Text& sourcePath, const Text& destinationPath,
                        CopyProgress* progress = nullptr) {
    const FileStamp copied = copyFile(sourcePath, destinationPath, progress, CopyPurpose::Move);
    deleteCopiedFile(sourcePath, copied);
  }

  // Gives the file at the old path the new path. Never replaces a file that holds the new name.
  virtual void renameFile(const Text& oldPath, const Text& newPath) = 0;

  // Holds the directories that the deletions act in until the hold goes.
  [[nodiscard]] virtual DirectoryHold holdDirectories() { return DirectoryHold(); }

  // A transfer of many files begins. Until it is committed, the copies and deletes may keep
  // their directories open from one file to the next and leave to the commit what the file
  // systems order by themselves; each delete still follows its copy only once nothing can
  // bring the copy down without the delete.
  virtual void beginTransfer() = 0;

  // Within a transfer: the copy that comes after the next call, by its paths, where the caller
  // knows it. Services may begin it while the next call's copy waits for the disk, unseen: it
  // is named in its own turn or not at all, and every check it makes is made then.
  virtual void foreseeNextCopy(const Text& /*sourcePath*/, const Text& /*destinationPath*/) {}

  // Ends the transfer: everything it copied and deleted is on the disk once this returns.
  // Fails, ending the transfer all the same, where a file system refuses.
  virtual void commitTransfer() = 0;
};

}  // namespace platform
