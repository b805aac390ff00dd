#include "platform/toolkit/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/ShownName.h"
#include "platform/toolkit/FixedDialog.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/windowsystem/TitleBar.h"

namespace platform {
namespace {

// A carriage return starts a new line; everything else, names included, shows as a list
// shows it.
QString promptText(const Text& prompt) {
  QStringList lines;
  for (size_t start = 0;;) {
    const size_t end = prompt.find(kCarriageReturn, start);
    lines << displayText(prompt.substr(start, end - start));
    if (end == Text::npos) break;
    start = end + 1;
  }
  return lines.join(QLatin1Char('\n'));
}

QWidget* activeOwner() {
  return QApplication::activeWindow();
}

}  // namespace

int QtDialogs::messageBox(const Text& prompt, int buttons, const Text& title) {
  KeptAsDesigned<QMessageBox> box(activeOwner());
  box.setWindowTitle(displayText(title));
  box.setText(promptText(prompt));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(QMessageBox::NoIcon);
  if (buttons == kButtonsYesNo) {
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
    makeCaptionOnly(box);
    box.exec();
    return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
  }
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  makeCaptionOnly(box);
  box.exec();
  return kAnswerOk;
}

Text QtDialogs::inputBox(const Text& prompt, const Text& title, const Text& defaultText) {
  KeptAsDesigned<QDialog> dialog(activeOwner());
  dialog.setWindowTitle(displayText(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(promptText(prompt), &dialog);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  auto* field = new QLineEdit(&dialog);
  field->setObjectName(QStringLiteral("inputField"));
  const QString shownDefault = displayText(defaultText);
  field->setText(shownDefault);
  field->selectAll();
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  field->setFocus();
  makeCaptionOnly(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  // The escapes are read back, so a default shown with them keeps its bytes, also edited.
  return nameFromShown(field->text().toUtf8().toStdString());
}

}  // namespace platform
