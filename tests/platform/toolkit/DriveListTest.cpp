#include <gtest/gtest.h>

#include <QComboBox>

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

}  // namespace
