/*
 * Drives the modal input prompt and message box from inside their own event loops. Each test
 * queues a zero-delay timer and then makes the blocking call; the timer fires once the dialog's
 * loop runs, copies out what is shown and closes the dialog, so the call returns an answer to
 * compare.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/toolkit/Dialogs.h"

namespace {

using platform::Text;

// Answers the input prompt once it is shown: reads its field, lets the step change it, and
// confirms with Enter.
Text answerPrompt(const Text& defaultText, const std::function<void(QLineEdit&)>& step,
                  QString& shown) {
  // Queued before inputBox blocks, since nothing after that call runs until the prompt closes. The
  // captured references outlive the timer's run because this frame waits inside inputBox.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* field = dialog ? dialog->findChild<QLineEdit*>("inputField") : nullptr;
    if (!field) return ADD_FAILURE() << "no prompt shown";
    shown = field->text();
    step(*field);
    QTest::keyClick(field, Qt::Key_Return);
  });
  platform::QtDialogs dialogs;
  return dialogs.inputBox("Please enter the new name", "Rename File", defaultText);
}

TEST(InputBox, ADefaultShownWithEscapesReturnsItsExactBytesConfirmedOrEdited) {
  const Text name = "caf\xE9 invoice_\xE2\x80\xAEtxt.exe";
  QString shown;
  EXPECT_EQ(answerPrompt(
                name, [](QLineEdit&) {}, shown),
            name);
  EXPECT_EQ(shown, QString::fromUtf8("caf\\xE9 invoice_\\u{202E}txt.exe"));
  // Edited, the escapes still stand for the bytes they show.
  EXPECT_EQ(
      answerPrompt(
          "caf\xE9.txt", [](QLineEdit& field) { field.setText(field.text() + "_old"); }, shown),
      "caf\xE9.txt_old");
  // The C++ literal holds one real backslash; it must come back as that single byte after an edit,
  // not as the start of an escape.
  EXPECT_EQ(answerPrompt(
                "a\\b", [](QLineEdit& field) { field.setText(field.text() + ".c"); }, shown),
            "a\\b.c");
  // A name typed in place of it is taken as typed.
  EXPECT_EQ(answerPrompt(
                name, [](QLineEdit& field) { field.setText("plain.txt"); }, shown),
            "plain.txt");
}

TEST(MessageBox, CarriageReturnsStartLinesAndANameInThePromptShowsAsItIs) {
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return ADD_FAILURE() << "no message box shown";
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  platform::QtDialogs dialogs;
  // Two carriage returns in a row must give an empty line, so "First\r\r" becomes "First\n\n".
  EXPECT_EQ(dialogs.messageBox("First\r\rinvoice_\xE2\x80\xAEtxt.exe\rlast", platform::kButtonsOk,
                               "Tarnwick"),
            platform::kAnswerOk);
  EXPECT_EQ(shown, QString::fromUtf8("First\n\ninvoice_\\u{202E}txt.exe\nlast"));
}

}  // namespace
