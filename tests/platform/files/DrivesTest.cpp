#include <gtest/gtest.h>

#include "platform/files/Drives.h"
#include "support/TempDir.h"

namespace {

using platform::Drive;

TEST(Drives, TextNamesTheMountPointAndItsLabelOrElseItsType) {
  EXPECT_EQ(platform::driveText("/", "", "ext4"), "/ [ext4]");
  EXPECT_EQ(platform::driveText("/media/user/STICK", "STICK", "vfat"), "/media/user/STICK [STICK]");
}

TEST(Drives, TheDeepestMountHoldingAPathIsItsDrive) {
  const std::vector<Drive> drives = {
      {"/", "/ [ext4]"}, {"/home", "/home [ext4]"}, {"/home/user/mnt", "/home/user/mnt [x]"}};
  const struct {
    const char* path;
    const char* mountPoint;
  } cases[] = {
      {"/", "/"},         {"/etc", "/"},           {"/home", "/home"},
      {"/homework", "/"}, {"/home/user", "/home"}, {"/home/user/mnt/deep", "/home/user/mnt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::driveHolding(drives, c.path)->mountPoint, c.mountPoint) << c.path;
}

TEST(Drives, ACurrentDirectoryIsTheWorkingDirectoryOnlyOnItsOwnDrive) {
  testing_support::TempDir dir;
  dir.createDir("inner");
  testing_support::WorkingDirectory here(dir.pathOf("inner"));
  const std::vector<Drive> drives = {{"/", "/ [root]"}, {dir.path(), "tmp [t]"}};
  EXPECT_EQ(platform::currentDirectoryOf(drives, drives[1]), dir.pathOf("inner"));
  EXPECT_EQ(platform::currentDirectoryOf(drives, drives[0]), "/");
}

TEST(Drives, TheMachinesDrivesHoldTheRootAndNoPseudoFileSystems) {
  const auto drives = platform::SystemDrives().drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front().mountPoint, "/");
  for (const Drive& drive : drives) {
    EXPECT_NE(drive.mountPoint.rfind("/proc", 0), 0u) << drive.text;
    EXPECT_NE(drive.mountPoint.rfind("/sys", 0), 0u) << drive.text;
    EXPECT_EQ(drive.text.rfind(drive.mountPoint + " [", 0), 0u) << drive.text;
  }
}

}  // namespace
