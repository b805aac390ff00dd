#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>

namespace platform {

// A dialog that only the program closes: no Escape-to-reject, no close from outside. The
// program sets `closing` before it closes the dialog itself.
class FixedDialog : public QDialog {
 public:
  explicit FixedDialog(QWidget* owner)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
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
