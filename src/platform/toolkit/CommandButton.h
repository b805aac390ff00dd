#pragma once

#include "platform/toolkit/Control.h"
#include "platform/toolkit/Events.h"

namespace platform {

// A push button that is never a default button: Space or Enter click it only while it has
// the focus, and Escape never does.
class CommandButton : public Control {
 public:
  CommandButton(Window& window, const char* name, const Text& caption, TwipsRect rect);
  void onClick(Handler handler) { onClick_ = std::move(handler); }
  Text caption() const;

 private:
  Handler onClick_;
};

}  // namespace platform
