/*
 * Turns a Qt push button's clicks, from the mouse, Space or plain Enter, into the control's click
 * event.
 */
#include "platform/toolkit/CommandButton.h"

#include <QKeyEvent>
#include <QPushButton>

#include "platform/toolkit/Window.h"

namespace platform {
namespace {

class Button : public QPushButton {
 public:
  Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Inside a QDialog both start on, which would make Enter click a button without focus.
    setAutoDefault(false);
    setDefault(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
      event->accept();
      // Emits clicked as a mouse click does; a disabled button ignores it.
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace

CommandButton::CommandButton(Window& window, const char* name, const Text& caption,
                             TwipsRect rect) {
  const QString text = QString::fromStdString(caption);
  auto* button = new Button(text, windowWidget(window));
  // A screen reader gets the caption without its mnemonic mark: "&Open" is named "Open".
  attach(button, name, QString(text).remove(QLatin1Char('&')).toStdString(), rect);
  // Reads the handler at each click, so one set later still runs.
  QObject::connect(button, &QPushButton::clicked, button, [this] { raiseEvent(onClick_); });
}

Text CommandButton::caption() const {
  auto* button = static_cast<QPushButton*>(widget());
  // Empty once Qt has deleted the button; otherwise the ampersands are included.
  return button ? button->text().toStdString() : Text();
}

}  // namespace platform
