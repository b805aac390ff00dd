#pragma once

#include "platform/toolkit/Control.h"

namespace platform {

class NameListModel;

// A plain list of texts.
class ListBox : public Control {
 public:
  ListBox(Window& window, const char* name, TwipsRect rect);

  void addEntry(const Text& text);
  int entryCount() const;
  Text entryText(int index) const;

 private:
  NameListModel* model_;
};

}  // namespace platform
