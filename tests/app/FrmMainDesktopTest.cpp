#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "support/TestProgram.h"

namespace {

using testing_support::TestProgram;

QImage drawnIcon(int size) {
  return QImage(QStringLiteral(TARNWICK_ICON_SOURCE_DIR "/tarnwick-%1.xpm").arg(size))
      .convertToFormat(QImage::Format_ARGB32);
}

TEST(MainWindowOnTheDesktop, CarriesTheDrawnIconAtBothSizes) {
  TestProgram test;
  const QIcon icon = test.main().window.widget()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, drawnIcon(size));
  }
}

struct SpokenName {
  const char* control;
  const char* name;
};

void expectSpokenNames(QWidget* window, std::initializer_list<SpokenName> names) {
  for (const SpokenName& expected : names) {
    SCOPED_TRACE(expected.control);
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(expected.control));
    ASSERT_NE(widget, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(expected.name));
    // The drive list tells its drive as its value, after the name.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      EXPECT_FALSE(combo->currentText().isEmpty());
      EXPECT_EQ(accessible->text(QAccessible::Value), combo->currentText());
    }
  }
}

TEST(MainWindowOnTheDesktop, EveryControlHasANameAScreenReaderSpeaks) {
  TestProgram test;
  expectSpokenNames(test.main().window.widget(), {{"Drive1", "Drives"},
                                                  {"Dir1", "Directories"},
                                                  {"File1", "Files"},
                                                  {"btnCOPY", "Copy"},
                                                  {"btnMOVE", "Move"},
                                                  {"btnRENAME", "Re-Name"},
                                                  {"btnDELETE", "Delete"},
                                                  {"btnABOUT", "About"},
                                                  {"btnDONE", "Done"}});
}

TEST(MainWindowOnTheDesktop, EveryChooserControlHasANameAScreenReaderSpeaks) {
  TestProgram test;
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  expectSpokenNames(
      navigate.window.widget(),
      {{"Drive1", "Drives"}, {"Dir1", "Directories"}, {"btnOK", "OK"}, {"btnCANCEL", "Cancel"}});
}

}  // namespace
