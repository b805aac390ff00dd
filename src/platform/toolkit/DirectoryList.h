#pragma once

#include "platform/files/Drives.h"
#include "platform/files/ShownDirectories.h"
#include "platform/toolkit/Control.h"
#include "platform/toolkit/Events.h"

namespace platform {

class NameListModel;

// The chain of folders from the root of its drive down to the current directory, then its
// subdirectories, so browsing never leaves the drive: the root drive "/" holds every path, and
// a directory where another file system is mounted is browsed into as any other. A double
// click or Enter on an entry opens it by its path; other keys and clicks only move the
// highlight.
class DirectoryList : public Control {
 public:
  DirectoryList(Window& window, const char* name, TwipsRect rect, DriveSource& drives);
  ~DirectoryList() override;

  // The list is empty until it starts: then it shows the working directory, without an event.
  void startAtWorkingDirectory();
  // Begins reading the working directory now, for the first list that starts there to take
  // instead of reading it then: the read runs while the window is built.
  static void readWorkingDirectoryAhead();

  Text path() const { return path_; }
  // Moves the list to a directory, or to a drive's current directory when the text is a
  // listed drive's text. The change event runs before this returns. A directory that
  // cannot be opened and read throws a Failure and changes nothing. A directory off the
  // list's drive moves the list to the drive holding it.
  void setPath(const Text& text);
  // The mount point of the drive whose chain the list shows.
  Text driveRoot() const { return root_; }
  void onChange(Handler handler) { onChange_ = std::move(handler); }

  int entryCount() const;
  Text entryPath(int index) const;
  int highlighted() const;
  void openEntry(int index);

 private:
  void moveTo(const Text& root, const Text& directory);
  void show(const Text& root, const Text& directory, std::vector<Text> subdirectories);

  DriveSource& drives_;
  NameListModel* model_;
  Text path_;
  Text root_;
  DirectoryIdentity read_;  // of the directory last read, which show() records as shown
  std::vector<Text> entryPaths_;
  Handler onChange_;
};

}  // namespace platform
