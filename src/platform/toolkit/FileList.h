#pragma once

#include <memory>
#include <vector>

#include "platform/toolkit/Control.h"

namespace platform {

class NameList;
class NameListModel;
}  // namespace platform

class QItemSelection;

namespace platform {

// The non-directory entries of one directory, with simple multiple selection: a click or
// Space toggles the entry under it alone, and the arrow keys move the current entry without
// selecting. Entries stay as read until the list is refreshed or its path is set.
class FileList : public Control {
 public:
  FileList(Window& window, const char* name, TwipsRect rect);
  ~FileList() override;

  // The list is empty until it starts: then it lists the working directory, or stays empty
  // on it when it cannot be read.
  void startAtWorkingDirectory();

  Text path() const { return path_; }
  // Lists the directory. One that cannot be read leaves the list empty on that path, so the
  // list never shows names from a directory other than its own, and throws a Failure.
  void setPath(const Text& path);
  void refresh();

  int entryCount() const;
  Text entryText(int index) const;
  bool selected(int index) const;
  void setSelected(int index, bool selected);
  void selectAll();
  // The current entry's name, or the empty text when there is no current entry.
  Text currentFileName() const;
  void setCurrent(int index);

 private:
  // A set path may take the files of the directory list's read of the same directory; a
  // refresh always reads the disk again.
  enum class Read { MayReuse, Anew };
  void load(Read read);
  void mirrorSelection(const QItemSelection& ranges, char flag);

  NameListModel* model_;
  std::shared_ptr<const NameList> shown_;  // what the model shows, sorted for display
  std::vector<char> selected_;
  Text path_;
};

}  // namespace platform
