#include "platform/toolkit/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/ShownName.h"
#include "platform/toolkit/FixedDialog.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/Twips.h"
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

// The input box keeps one width whatever it is given; a long name scrolls in its field.
constexpr int kInputBoxWidth = twipsToPixels(5400);

// A prompt's text wrapped to the label's width, between words where it can and inside a
// word, such as a long file name, where it must, so that no text widens the box.
class WrappedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    QTextLayout layout;
    return lay(layout, width - contentsMargins().left() - contentsMargins().right()) +
           contentsMargins().top() + contentsMargins().bottom();
  }
  QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }
  QSize sizeHint() const override { return {kInputBoxWidth, heightForWidth(kInputBoxWidth)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    lay(layout, contentsRect().width());
    layout.draw(&painter, contentsRect().topLeft());
  }

 private:
  // Lays the text out in lines of the width; returns their height.
  int lay(QTextLayout& layout, int width) const {
    layout.setText(text());
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(width, 1));
      line.setPosition(QPointF(0, height));
      height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
  }
};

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
  // Its close button answers it as OK does.
  makeCaptionOnly(box, TitleButtons::Close);
  box.exec();
  return kAnswerOk;
}

Text QtDialogs::inputBox(const Text& prompt, const Text& title, const Text& defaultText) {
  KeptAsDesigned<QDialog> dialog(activeOwner());
  dialog.setWindowTitle(displayText(title));
  dialog.setFixedWidth(kInputBoxWidth);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new WrappedLabel(promptText(prompt), &dialog);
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
