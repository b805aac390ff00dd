#pragma once

#include <QPointer>
#include <initializer_list>

#include "platform/Text.h"
#include "platform/toolkit/Twips.h"

class QWidget;

namespace platform {

class Window;

// What every control has: a Qt widget inside its window, named and placed as designed.
class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  void setVisible(bool visible);
  bool hasFocus() const;
  void setFocus();

  QWidget* widget() const;

 protected:
  Control() = default;
  // Takes a widget already parented to the window's widget and gives it its designed place.
  void attach(QWidget* widget, const char* name, const Text& accessibleName, TwipsRect rect);

 private:
  QPointer<QObject> widget_;  // a QWidget; QObject keeps Qt's headers out
};

// The order in which Tab moves the focus through a window's controls.
void setTabOrder(std::initializer_list<const Control*> controls);

QWidget* windowWidget(const Window& window);

}  // namespace platform
