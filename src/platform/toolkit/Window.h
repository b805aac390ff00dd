#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "platform/Text.h"
#include "platform/toolkit/Twips.h"

class QEventLoop;
class QWidget;

namespace platform {

enum class WindowStyle {
  // Fixed single border; close, minimise and system menu, no maximise; its own task-bar entry.
  Main,
  // Fixed dialog with the caption alone in its title bar, owned by another window, no
  // task-bar entry; Escape and a window manager's close request do nothing.
  FixedDialog,
};

// One window of the program. Loading it is constructing it, with its designed settings;
// unloading it closes it for good, and its owner then discards the object.
class Window {
 public:
  Window(WindowStyle style, const Text& caption, TwipsRect clientArea, Window* owner = nullptr);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  Text caption() const;
  void setCaption(const Text& caption);

  void show();
  // Shows the window application-modal and returns only once it has been unloaded.
  void showModal();
  void unload();
  bool isUnloaded() const { return unloaded_; }

  // Gives the window the program's own icon.
  void setProgramIcon();

  QWidget* widget() const;

 private:
  QPointer<QObject> widget_;  // a QWidget; QObject keeps Qt's headers out
  QEventLoop* modalLoop_ = nullptr;
  bool unloaded_ = false;
};

// Runs the destruction once control is back in an event loop, so a window can be unloaded
// from inside one of its own handlers.
void disposeLater(std::function<void()> destroy);

}  // namespace platform
