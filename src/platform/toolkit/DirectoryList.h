#pragma once

#include "platform/files/Drives.h"
#include "platform/files/ShownDirectories.h"
#include "platform/toolkit/Control.h"
#include "platform/toolkit/Events.h"

namespace platform {

class NameListModel;

// The chain of folders from "/" down to the current directory, then its subdirectories.
// A double click or Enter on an entry opens it; other keys and clicks only move the highlight.
class DirectoryList : public Control {
 public:
  DirectoryList(Window& window, const char* name, TwipsRect rect, DriveSource& drives);
  ~DirectoryList() override;

  Text path() const { return path_; }
  // Moves the list to a directory, or to a drive's current directory when the text is a
  // listed drive's text. The change event runs before this returns. A directory that
  // cannot be opened and read throws a Failure and changes nothing.
  void setPath(const Text& text);
  void onChange(Handler handler) { onChange_ = std::move(handler); }

  int entryCount() const;
  Text entryPath(int index) const;
  int highlighted() const;
  void openEntry(int index);

 private:
  Text resolve(const Text& text) const;
  void show(const Text& directory, std::vector<Text> subdirectories);

  DriveSource& drives_;
  NameListModel* model_;
  Text path_;
  DirectoryIdentity read_;  // of the directory last read, which show() records as shown
  std::vector<Text> entryPaths_;
  Handler onChange_;
};

}  // namespace platform
