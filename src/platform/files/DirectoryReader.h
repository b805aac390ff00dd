#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/Text.h"
#include "platform/files/NameList.h"
#include "platform/files/OffThread.h"
#include "platform/files/ShownDirectories.h"

namespace platform {

// Which directory a read was of, and in what state: an entry added or removed since then
// changes its modification and change times.
struct DirectorySnapshot {
  DirectoryIdentity identity;
  timespec modified{};
  timespec changed{};

  bool operator==(const DirectorySnapshot& other) const;
};

// A directory is read in one pass that splits its entries, with their exact bytes, into its
// subdirectories (dot-directories left out) and its files: every other entry but dot files.
// A symbolic link lists as what it points to. The snapshot is that of the directory actually
// read, whatever its path names afterwards. Both lists come unsorted.
struct DirectoryContents {
  DirectorySnapshot snapshot;
  NameList subdirectories;
  NameList files;
};

// Throws a Failure when the directory cannot be opened and read.
DirectoryContents readDirectory(const Text& path);

// How long a read waits for what one symbolic link points to before it lists the link as a
// file: a fraction of a second, which tests lengthen.
std::chrono::milliseconds linkLookupTime();
void setLinkLookupTime(std::chrono::milliseconds time);

// The same read, begun now on a worker thread and taken later; take() throws as readDirectory.
using BegunDirectoryRead = BegunOffThread<DirectoryContents>;
BegunDirectoryRead beginReadingDirectory(const Text& path);

// The longest a read begun before the window waits for its first paint: a fifth of a second,
// which tests lengthen.
std::chrono::milliseconds windowWaitTime();
void setWindowWaitTime(std::chrono::milliseconds time);

// What a read begun before its window is up waits at, past its first stretch, so that it
// takes no processor from the window's first paint: the window opens it once that paint is
// through. Once open it stays open.
class WindowGate {
 public:
  void open();
  // Returns once the gate is open or the time is out.
  void waitOpen(std::chrono::milliseconds most);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A read begun before the window is up: every directory up to its first stretch (a few
// thousand entries, a few hundred where the calling thread has one processor) is read whole at
// once; a larger one waits at the gate, at most windowWaitTime() and never more than
// half the answer time, then reads on.
BegunDirectoryRead beginReadingDirectoryBehindTheWindow(const Text& path,
                                                        std::shared_ptr<WindowGate> gate);

// Whether the path still names the directory of the snapshot, with no entry added or removed.
bool unchangedSince(const Text& path, const DirectorySnapshot& snapshot);

// The files of a directory from a new read, sorted for display. Given the files of an earlier
// read, sorted so, only the names that read lacks are sorted anew.
std::shared_ptr<const NameList> readFiles(const Text& path, DirectoryIdentity* identity = nullptr,
                                          const NameList* earlier = nullptr);

}  // namespace platform
