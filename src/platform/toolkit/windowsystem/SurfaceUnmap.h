#pragma once

class QWidget;

namespace platform {

// On Wayland, a compositor may keep a closing window on screen for a fade-out and give the
// keyboard to no window until it ends: weston does, for about a second, and only then
// activates the window below. Taking the window's content away first unmaps it at once, so
// the compositor passes the keyboard on as soon as the window is gone.
// Call it right before the window is hidden; elsewhere it does nothing.
void unmapBeforeHiding(QWidget& window);

// A dialog that unmaps itself that way whenever it is hidden.
template <typename Dialog>
class PromptlyHidden : public Dialog {
 public:
  using Dialog::Dialog;

  void setVisible(bool visible) override {
    if (!visible) unmapBeforeHiding(*this);
    Dialog::setVisible(visible);
  }
};

}  // namespace platform
