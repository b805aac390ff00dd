#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Text.h"
#include "platform/files/EntryPath.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/copy/CopyAhead.h"
#include "platform/files/copy/CopyDurability.h"
#include "platform/files/copy/FileCopy.h"

namespace platform {

// An entry of a transfer's path: its directory, open for the whole transfer, the file system
// that holds it, and the entry's name in it.
struct TransferEntry {
  int directory;
  const DestinationFileSystem& fileSystem;
  std::string name;
};

// A copy the caller says comes next, by its paths.
struct ForeseenCopy {
  Text sourcePath;
  Text destinationPath;
};

// What a transfer keeps from one file to the next: the source and destination directories,
// each opened and checked once for as long as the path stays the same, and every file system
// it changed, with a file open on it, so that the end of the transfer commits each of them
// once and then asks each again. Also the next copy, where the caller foresaw it, begun ahead
// while the one before it waits for the disk.
class TransferSession {
 public:
  TransferEntry source(const Text& path);
  TransferEntry destination(const Text& path);

  // The copy that comes after the next one; the next copy takes the word, used or not.
  void foresee(ForeseenCopy next) { foreseen_ = std::move(next); }
  std::optional<ForeseenCopy> takeForeseen() { return std::exchange(foreseen_, std::nullopt); }
  // Begins that copy ahead (CopyAhead.h) where both its directories are the ones open now.
  void beginAhead(const ForeseenCopy& next, CopyPurpose purpose);
  // The copy begun ahead for these very paths, in directories that have stayed open since;
  // anything else begun is dropped, leaving nothing.
  std::unique_ptr<BegunCopy> takeBegun(const Text& sourcePath, const Text& destinationPath);
  void dropAhead() { begun_ = {}; }

  // A copy was placed; for a move its source, too, is about to go.
  void copied(KeptFiles kept, const DestinationFileSystem& destination, dev_t sourceDevice);
  // A file of that device was deleted from the open directory, whose file system is given.
  void deleted(int directory, dev_t device, const DestinationFileSystem& fileSystem);

  // Commits each file system that holds changes left to it, flushes the directories of
  // deletions where such a commit may not reach them, then asks every file system changed
  // once more. Where each copy was committed already, as on file systems without a journal
  // that orders them, no commit waits for what other programs wrote there.
  void commit();

 private:
  struct OpenDirectory {
    std::string path;
    EntryPath entry;
    DestinationFileSystem fileSystem;
  };
  TransferEntry open(OpenDirectory& slot, const Text& path, DirectoryUse use);
  // The entry where the path's directory is the one the slot holds open; nothing otherwise.
  std::optional<TransferEntry> alreadyOpen(OpenDirectory& slot, const Text& path);

  OpenDirectory source_;
  OpenDirectory destination_;
  // Counts the directories opened, so that a copy begun in one is never taken over in another
  // that came to have its descriptor.
  unsigned openings_ = 0;
  // One open file on each file system changed, by device, and whether a commit of it waits.
  struct Changed {
    FileDescriptor file;
    bool leftToTheCommit = false;
  };
  void touched(dev_t device, FileDescriptor file, bool leftToTheCommit);
  void leaveToTheCommit(int directory, dev_t device);

  std::map<dev_t, Changed> changed_;
  // Directories that deletions changed on file systems whose commit may not carry them.
  std::map<std::pair<dev_t, ino_t>, FileDescriptor> deletionDirectories_;

  std::optional<ForeseenCopy> foreseen_;
  struct Ahead {
    ForeseenCopy paths;
    unsigned openings = 0;
    std::unique_ptr<BegunCopy> copy;
  };
  Ahead begun_;
};

}  // namespace platform
