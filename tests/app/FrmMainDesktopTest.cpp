/*
 * Checks what the desktop and a screen reader get from the main window and the chooser: the window
 * icon, the spoken names and roles, and the toggling of file entries. The icon is compared pixel
 * by pixel with the pictures in the source directory. The other tests go through Qt's
 * accessibility interfaces, as a screen reader would, and compare what these tell with the state
 * of the controls behind them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <vector>

#include "support/TestProgram.h"

namespace {

using testing_support::TestProgram;

// Converted to ARGB32, as the icon's own picture is below, so that the comparison is of pixels and
// not of the formats the two were loaded in.
QImage drawnIcon(int size) {
  return QImage(QStringLiteral(TARNWICK_ICON_SOURCE_DIR "/tarnwick-%1.xpm").arg(size))
      .convertToFormat(QImage::Format_ARGB32);
}

// The larger sizes repeat the 32-pixel picture's pixels, as the theme's pictures do.
QImage drawnIconScaledUp(int size) {
  // The integer division picks the nearest source pixel at or before the place: at 48, x = 0, 1,
  // 2, 3 read columns 0, 0, 1, 2, and at 64 every column is read twice.
  const QImage source = drawnIcon(32);
  QImage scaled(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      scaled.setPixel(x, y, source.pixel(x * source.width() / size, y * source.height() / size));
  return scaled;
}

TEST(MainWindowOnTheDesktop, CarriesTheDrawnIconAtEverySize) {
  TestProgram test;
  const QIcon icon = test.main().window.widget()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 64}) {
    SCOPED_TRACE(size);
    // Asked first because a QIcon without a picture of this size would still hand out one made
    // from another size.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, size <= 32 ? drawnIcon(size) : drawnIconScaledUp(size));
  }
}

struct SpokenName {
  const char* control;
  const char* name;
};

// An ASSERT in here leaves only this function, so the first control that is missing ends the check
// of the names after it, while a wrong name is reported and the loop goes on. The trace tells
// which control failed.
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
      // Without this, an empty drive list would pass the comparison below with two empty texts.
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
  // The chooser has a Drive1 and a Dir1 as the main window does; the search starts from the
  // chooser's own widget, so it finds these and not the other window's.
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  expectSpokenNames(
      navigate.window.widget(),
      {{"Drive1", "Drives"}, {"Dir1", "Directories"}, {"btnOK", "OK"}, {"btnCANCEL", "Cancel"}});
}

// Names come in child order, so comparing the result with a list checks the order and the number
// of the children as well as their names.
std::vector<QString> childNames(QAccessibleInterface* parent) {
  std::vector<QString> names;
  for (int i = 0; i < parent->childCount(); ++i)
    names.push_back(parent->child(i)->text(QAccessible::Name));
  return names;
}

// A screen reader finds the main window as a frame and the chooser as a dialog, each with
// the controls a user can see; the pending list is kept for the program and not read out.
TEST(MainWindowOnTheDesktop, AScreenReaderFindsAFrameAndADialogWithTheirShownControls) {
  TestProgram test;
  QAccessibleInterface* main = QAccessible::queryAccessibleInterface(test.main().window.widget());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->role(), QAccessible::Window);
  EXPECT_EQ(childNames(main), (std::vector<QString>{"Drives", "Directories", "Files", "Copy",
                                                    "Move", "Re-Name", "Delete", "About", "Done"}));
  chooser::FrmNavigate& navigate = test.program().loadNavigate();
  // With an entry in it the list is not merely empty, and it must still be absent from the
  // children below.
  navigate.List1.addEntry("pending");
  QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(navigate.window.widget());
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->role(), QAccessible::Dialog);
  EXPECT_EQ(childNames(chooser), (std::vector<QString>{"Drives", "Directories", "OK", "Cancel"}));
  // Looking a child up by its index and back again must agree, or a reader stepping from one
  // control to the next would lose its place.
  for (int i = 0; i < chooser->childCount(); ++i)
    EXPECT_EQ(chooser->indexOfChild(chooser->child(i)), i);
}

// What a screen reader does with a file entry is what a click does: the entry turns over and
// becomes the current one, so a command started next acts on it.
TEST(MainWindowOnTheDesktop, AnEntryToggledByAScreenReaderBecomesCurrentAsAClickMakesIt) {
  TestProgram test;
  test.dir.createDir("src");
  for (const char* name : {"a", "b", "c"}) test.dir.createFile("src/" + std::string(name));
  test.openDirectory(test.dir.pathOf("src"));
  QAccessibleInterface* files = QAccessible::queryAccessibleInterface(test.main().File1.widget());
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->state().multiSelectable);
  ASSERT_EQ(files->childCount(), 3);
  QAccessibleInterface* b = files->child(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(QAccessible::Name), "b");
  EXPECT_EQ(files->indexOfChild(b), 1);
  EXPECT_FALSE(b->state().selected);
  ASSERT_NE(b->actionInterface(), nullptr);
  // No entry is current before the toggle, so the name found after it can come only from the
  // toggle.
  EXPECT_EQ(test.main().File1.currentFileName(), "");

  b->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(test.main().File1.selected(1));
  EXPECT_TRUE(b->state().selected);
  EXPECT_EQ(test.main().File1.currentFileName(), "b");

  // Toggled twice, c is selected and then cleared, which leaves its flag as it was but makes it
  // the current entry. So being current does not depend on being selected, and b keeps its flag.
  QAccessibleInterface* c = files->child(2);
  c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(test.main().File1.selected(2));
  EXPECT_TRUE(test.main().File1.selected(1)) << "the others keep their flags";
  EXPECT_EQ(test.main().File1.currentFileName(), "c");

  // Read anew, the list's entries are the new rows'.
  test.dir.createFile("src/0");
  // "0" comes in ahead of the others, so row 1, where the selected b stood, now holds a. Its flag
  // must not have stayed behind with the row number.
  test.main().File1.refresh();
  ASSERT_EQ(files->childCount(), 4);
  EXPECT_EQ(files->child(0)->text(QAccessible::Name), "0");
  EXPECT_FALSE(files->child(1)->state().selected);
}

}  // namespace
