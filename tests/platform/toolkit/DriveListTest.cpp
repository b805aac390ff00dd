/*
 * Checks when the drive list reads its drives and how it shortens a drive's text that does not
 * fit. The drives come from a source the test can change, and opening the combo box's popup
 * triggers a new read. For the drawing tests a recording style is put on the widget, a grab forces
 * a paint, and the captured text and width show what was really drawn. The styles are local
 * objects, so each is taken off its widget before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

#include "platform/toolkit/DriveList.h"
#include "platform/toolkit/Window.h"
#include "support/TempDir.h"

namespace {

using platform::Drive;

// Drives that the test mounts and unmounts at will.
class ChangingDrives : public platform::DriveSource {
 public:
  std::vector<Drive> drives() override { return mounted; }
  std::vector<Drive> mounted;
};

TEST(DriveList, ReadsTheDrivesAgainWhenItOpensKeepingTheCurrentOne) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectory here(dir.path());
  ChangingDrives drives;
  // The second drive's root is the working directory itself, so it is the current one although "/"
  // contains that directory too.
  drives.mounted = {{"/", "/ [ext4]"}, {dir.path(), dir.path() + " [home]"}};
  platform::Window window(platform::WindowStyle::Main, "test", {0, 0, 3000, 3000});
  platform::DriveList list(window, "Drive1", {0, 0, 2000, 315}, drives);
  auto* combo = static_cast<QComboBox*>(list.widget());
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText().toStdString(), dir.path() + " [home]");

  drives.mounted.push_back({"/media/user/STICK", "/media/user/STICK [STICK]"});
  EXPECT_EQ(combo->count(), 2) << "nothing is read until the list opens";
  window.show();
  combo->showPopup();
  combo->hidePopup();
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2).toStdString(), "/media/user/STICK [STICK]");

  // The current drive unmounted: it stays shown, and current, while nothing else is picked.
  drives.mounted.erase(drives.mounted.begin() + 1);
  combo->showPopup();
  combo->hidePopup();
  EXPECT_EQ(list.currentDrive(), dir.path() + " [home]");
  EXPECT_EQ(combo->currentText().toStdString(), dir.path() + " [home]");
}

TEST(DriveList, ElidesADrivesNameInTheMiddleAndNeverItsType) {
  const QFontMetrics metrics(QApplication::font());
  const QString longName = "/media/someone/A VERY LONG LABEL FOR A SMALL STICK";
  const struct {
    const char* name;
    QString text;
    // Counts the blank before the bracket: " [exfat]" is 8 characters and " [fusefat]" is 10. That
    // tail is kept whole, and only the name before it is shortened.
    int typeLength;
    int width;
  } cases[] = {
      {"fits", "STICK [exfat]", 8, 400},
      {"long, with its type", longName + " [fusefat]", 10, 150},
      {"long, with its type, very narrow", longName + " [fusefat]", 10, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString shown = platform::elidedDriveText(metrics, c.text, c.typeLength, c.width);
    const QString type = c.text.right(c.typeLength);
    EXPECT_TRUE(shown.endsWith(type)) << shown.toStdString();
    // Text that fits must come back unchanged, without an ellipsis, so the checks below do not
    // apply to it.
    if (metrics.horizontalAdvance(c.text) <= c.width) {
      EXPECT_EQ(shown, c.text);
      continue;
    }
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The width is binding only when the type leaves room for more than a minimal name, "/m", an
    // ellipsis and "K". Narrower than that, the type still has to be whole, so the text may exceed
    // the width and only its ending and the ellipsis are checked.
    if (metrics.horizontalAdvance(type) < c.width - metrics.horizontalAdvance("/m\u2026K")) {
      EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
      EXPECT_TRUE(shown.startsWith("/m")) << "the name's start stays";
    }
  }
}

// The style's word on every text the widget draws.
class RecordingStyle : public QProxyStyle {
 public:
  // A fixed Fusion base keeps the drawing the same whatever style the desktop has. QProxyStyle
  // takes ownership of the base style.
  RecordingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                    bool enabled, const QString& text,
                    QPalette::ColorRole role = QPalette::NoRole) const override {
    // Keeps the text together with the width it was given, so that a test can measure whether it
    // fits; the call is then passed on so painting goes on as usual.
    drawn.push_back({text, rect.width()});
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
  }
  // An entry of a list, as its delegate laid it out.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override {
    // The cast yields null for an option of another type, so other controls are drawn without
    // being recorded.
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        item && element == CE_ItemViewItem)
      drawn.push_back({item->text, item->rect.width()});
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // Mutable because the style's drawing functions are const. Entries stand in the order of
  // painting.
  mutable std::vector<std::pair<QString, int>> drawn;
};

TEST(DriveList, TheBoxShowsALongDriveWithItsTypeWholeAndTellsTheWholeTextAsItsTooltip) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectory here(dir.path());
  const std::string text = "A VERY LONG LABEL OF A STICK BOUGHT AT THE STATION [fusefat]";
  ChangingDrives drives;
  drives.mounted = {{"/", "/ [ext4]"}, {dir.path(), text}};
  platform::Window window(platform::WindowStyle::Main, "test", {0, 0, 3000, 3000});
  // As narrow as the chooser's list.
  platform::DriveList list(window, "Drive1", {0, 0, 2000, 315}, drives);
  auto* combo = static_cast<QComboBox*>(list.widget());
  RecordingStyle style;
  combo->setStyle(&style);
  window.show();
  // Renders the widget into a pixmap at once, so the style has recorded its texts by the next line
  // without waiting for a paint event.
  combo->grab();

  ASSERT_FALSE(style.drawn.empty()) << "the box drew no text";
  // The last text drawn is taken as the box's own; the reference stays valid as long as nothing
  // more is painted.
  const auto& [shown, width] = style.drawn.back();
  EXPECT_TRUE(shown.endsWith(" [fusefat]")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(combo->fontMetrics().horizontalAdvance(shown), width) << shown.toStdString();
  EXPECT_EQ(combo->toolTip().toStdString(), text);
  EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString().toStdString(), text);
  EXPECT_EQ(combo->currentText().toStdString(), text) << "the text itself stays whole";
  // setStyle takes no ownership, and the style, declared after the list, is destroyed before it.
  // Without this the combo box would be left with a dangling pointer.
  combo->setStyle(nullptr);
}

// The open list is made only as it first opens; its entries are elided as the box elides its
// drive from that first opening on. The list grows to its widest entry up to the screen's
// width, so the drive here is wider than any screen.
TEST(DriveList, TheOpenListElidesALongDriveAsTheBoxDoesFromItsFirstOpening) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectory here(dir.path());
  std::string text;
  // 40 times 18 characters gives 720 before the type. Each piece ends in a blank, so the text ends
  // in " [fusefat]", which the search below relies on.
  for (int i = 0; i < 40; ++i) text += "A VERY LONG LABEL ";
  text += "[fusefat]";
  ChangingDrives drives;
  drives.mounted = {{"/", "/ [ext4]"}, {dir.path(), text}};
  platform::Window window(platform::WindowStyle::Main, "test", {0, 0, 3000, 3000});
  platform::DriveList list(window, "Drive1", {0, 0, 2000, 315}, drives);
  auto* combo = static_cast<QComboBox*>(list.widget());
  window.show();
  // The popup opens before the recording style is set, so that the list is made and prepared by
  // its real first opening; touching the view earlier could create it ahead of that.
  combo->showPopup();
  QAbstractItemView* entries = combo->view();
  RecordingStyle style;
  entries->setStyle(&style);
  entries->viewport()->grab();
  combo->hidePopup();

  // The short entry "/ [ext4]" is drawn too, so the long drive is found by its type rather than by
  // its position in the record.
  const auto drawnDrive = std::find_if(style.drawn.begin(), style.drawn.end(), [](const auto& d) {
    return d.first.endsWith(QStringLiteral(" [fusefat]"));
  });
  ASSERT_NE(drawnDrive, style.drawn.end()) << "the list drew no entry of the long drive";
  const auto& [shown, width] = *drawnDrive;
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(entries->fontMetrics().horizontalAdvance(shown), width) << shown.toStdString();
  EXPECT_EQ(combo->itemText(1).toStdString(), text) << "the entry itself stays whole";
  // Same order of lifetimes as above: the view outlives the local style and must let go of it
  // first.
  entries->setStyle(nullptr);
}

}  // namespace
