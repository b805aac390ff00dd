#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "platform/toolkit/windowsystem/SurfaceUnmap.h"
#include "platform/toolkit/windowsystem/TitleBar.h"

namespace platform {

// A fixed window stays as designed whatever the window system asks of it: a request to
// maximise it, tile it or show it full screen is answered by putting it back, and so is one
// to minimise it unless it may be. Called on every change of its state.
inline void keepDesignedState(QWidget& window, bool mayMinimise) {
  Qt::WindowStates refused = Qt::WindowMaximized | Qt::WindowFullScreen;
  if (!mayMinimise) refused |= Qt::WindowMinimized;
  if (!(window.windowState() & refused)) return;
  // Answered once the change has been taken in, not inside it.
  QTimer::singleShot(0, &window, [&window, refused] {
    window.setWindowState(window.windowState() & ~refused);
    if (!(window.windowState() & Qt::WindowMinimized)) window.activateWindow();
  });
}

// One of Qt's own dialogs (a message box, an input box) made to keep its design as the fixed
// windows do, to show over the middle of its owner, and to unmap itself promptly when it is
// hidden.
template <typename Dialog>
class KeptAsDesigned : public PromptlyHidden<Dialog> {
 public:
  using PromptlyHidden<Dialog>::PromptlyHidden;

 protected:
  // After the dialog's own handling, which gives a message box its final size, and before
  // the window is mapped.
  void showEvent(QShowEvent* event) override {
    Dialog::showEvent(event);
    centreOverOwner(*this);
  }

  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) keepDesignedState(*this, false);
    Dialog::changeEvent(event);
  }
};

// A dialog that only the program closes: no Escape-to-reject, no close from outside. The
// program sets `closing` before it closes the dialog itself.
class FixedDialog : public KeptAsDesigned<QDialog> {
 public:
  explicit FixedDialog(QWidget* owner)
      : KeptAsDesigned(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setSizeGripEnabled(false);
  }
  bool closing = false;

  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
  // QDialog's own close handling goes through reject(), which does nothing here, and would
  // keep the dialog on screen after the program closes it.
  void closeEvent(QCloseEvent* event) override {
    if (closing)
      event->accept();
    else
      event->ignore();
  }
};

}  // namespace platform
