/*
 * Checks the path from the kernel's mount table to the list of drives a user is shown. Table text
 * is written to a temporary file and parsed into mounts, which are then filtered for one viewer
 * and labelled from the device identities, and the resulting texts are compared as whole lists, so
 * an extra, absent or misplaced drive fails. The smaller rules about paths, texts and the current
 * directory are tried on drives made by hand. The last test reads the machine it runs on and so
 * asserts only general properties.
 */
#include <gtest/gtest.h>

#include "platform/Failure.h"
#include "platform/files/Drives.h"
#include "support/TempDir.h"

namespace {

using platform::Drive;
using platform::Text;

// A desktop's mount table as the kernel writes it, blanks in names escaped as "\040" and
// other bytes raw.
const char* const kDesktopTable =
    "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
    "2 1 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
    "3 2 8:0 / /boot/efi rw - vfat /dev/sda0 rw\n"
    "4 1 8:3 / /var rw - ext4 /dev/sda3 rw\n"
    "5 1 8:4 / /home rw - ext4 /dev/sda4 rw\n"
    "6 1 0:5 / /proc rw - proc proc rw\n"
    "7 1 0:6 / /sys rw - sysfs sysfs rw\n"
    "8 1 0:7 / /dev rw - devtmpfs udev rw\n"
    "9 1 0:8 / /run rw - tmpfs tmpfs rw\n"
    "10 9 0:9 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "11 10 0:10 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n"
    "12 10 0:11 / /run/user/1000/doc rw - fuse.portal portal rw,user_id=1000\n"
    "13 1 0:12 / /tmp rw - tmpfs tmpfs rw\n"
    "14 1 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
    "15 1 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
    "16 1 8:33 / /media/ann/My\\040Disk rw - ext4 /dev/sdc1 rw\n"
    "17 1 179:1 / /run/media/ann/CARD rw - exfat /dev/mmcblk0p1 rw\n"
    "18 1 8:49 / /mnt/data rw - ext4 /dev/sdd1 rw\n"
    "19 1 8:49 /sub /mnt/data-bind rw - ext4 /dev/sdd1 rw\n"
    "20 1 8:65 / /mnt/caf\xE9 rw - ext4 /dev/sde1 rw\n"
    "21 5 0:13 / /home/ann/remote rw - fuse.sshfs ann@host: rw,user_id=1000,group_id=1000\n"
    "22 5 0:14 / /home/ann/.cache/doc rw - fuse doc rw,user_id=1000\n"
    "23 13 0:15 / /tmp/ann-fuse rw - fuse.bindfs /srv/x rw,user_id=1000\n"
    "24 13 0:16 / /tmp/bob-fuse rw - fuse.bindfs /srv/y rw,user_id=1001\n"
    "25 4 0:17 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
    "26 15 7:5 / /media/ann/image rw - squashfs /dev/loop5 ro\n"
    "27 1 7:6 / /mnt/iso ro - iso9660 /dev/loop6 ro\n"
    "28 1 8:81 / /mnt/over rw - ext4 /dev/sdf1 rw\n"
    "29 28 0:18 / /mnt/over rw - tmpfs tmpfs rw\n"
    "30 1 0:19 / /media/ann/KEYS rw - fuseblk /dev/sdg1 rw,user_id=0,allow_other\n";

// The return value is built before dir is destroyed, so the file exists for as long as it is being
// read. Each call parses the table afresh, and no test can disturb another's copy.
std::vector<platform::Mount> desktopTable() {
  testing_support::TempDir dir;
  return platform::readMountTable(dir.createFile("mountinfo", kDesktopTable));
}

// Rows are indexed from 0 while the mount ids in the text count from 1, so table[15] is the mount
// with id 16. New rows belong at the end of the table, or these indices shift.
TEST(Drives, TheMountTableIsReadWithItsEscapesAndFuseOwners) {
  const auto table = desktopTable();
  ASSERT_EQ(table.size(), 30u);
  // The doubled backslash in the source puts the four characters \040 into the file, and these
  // must come back as one blank.
  EXPECT_EQ(table[15].mountPoint, "/media/ann/My Disk");
  EXPECT_EQ(table[19].mountPoint, "/mnt/caf\xE9");
  EXPECT_EQ(table[18].root, "/sub");
  // A bind mount has the same device as the drive it is of. Ids 18 and 19 are both 8:49, and only
  // the root, "/" against "/sub", tells them apart.
  EXPECT_EQ(table[18].device, table[17].device);
  EXPECT_EQ(table[20].type, "fuse.sshfs");
  EXPECT_EQ(table[20].userId, 1000u);
  // Without a user_id option the owner is absent, not 0, because 0 is a real owner: the mount with
  // id 30 carries user_id=0.
  EXPECT_EQ(table[0].userId, std::nullopt);
  EXPECT_THROW(platform::readMountTable("/nonexistent/mountinfo"), platform::Failure);
}

// The udev database's word on the devices: an exFAT stick mounted through FUSE, a FAT stick,
// a card and a disk without a label.
const std::map<Text, platform::DeviceIdentity> kIdentities = {
    {"/dev/sdb1", {"STICK", "vfat"}},
    {"/dev/sdg1", {"KEYS", "exfat"}},
    {"/dev/mmcblk0p1", {"CARD", "exfat"}},
    {"/dev/sdd1", {"", "ext4"}},
};

// Several rows each pin a rule. /mnt/over is mounted twice and only the upper tmpfs is listed.
// KEYS is fuseblk in the table but shows the exfat of its identity. /dev/sdc1 has no identity and
// /dev/sdd1 an empty label, so both go by their mount points. Of the two loop devices, the iso9660
// one is listed and the squashfs one is not.
TEST(Drives, TheDrivesShownAreThoseADesktopUserRecognises) {
  const auto table = desktopTable();
  const struct {
    const char* name;
    platform::DriveViewer viewer;
    // In the order of the mount points, not of the texts: CARD follows /mnt/over because it is
    // mounted at /run/media/ann/CARD.
    std::vector<Text> texts;
  } cases[] = {
      {"working in a plain directory of the root",
       {"/home/ann", 1000, "/srv/work"},
       {"/ [ext4]", "/home/ann/remote [sshfs]", "KEYS [exfat]", "/media/ann/My Disk [ext4]",
        "STICK [vfat]", "/mnt/caf\xE9 [ext4]", "/mnt/data [ext4]", "/mnt/iso [iso9660]",
        "/mnt/over [tmpfs]", "CARD [exfat]", "/tmp/ann-fuse [bindfs]"}},
      // The drives holding the working directory are listed whatever the rule says.
      {"working on a system mount",
       {"/home/ann", 1000, "/home/ann/work"},
       {"/ [ext4]", "/home [ext4]", "/home/ann/remote [sshfs]", "KEYS [exfat]",
        "/media/ann/My Disk [ext4]", "STICK [vfat]", "/mnt/caf\xE9 [ext4]", "/mnt/data [ext4]",
        "/mnt/iso [iso9660]", "/mnt/over [tmpfs]", "CARD [exfat]", "/tmp/ann-fuse [bindfs]"}},
      // The bind mount holds less than the drive it is of, which stays listed.
      {"working in a bind mount",
       {"/home/ann", 1000, "/mnt/data-bind"},
       {"/ [ext4]", "/home/ann/remote [sshfs]", "KEYS [exfat]", "/media/ann/My Disk [ext4]",
        "STICK [vfat]", "/mnt/caf\xE9 [ext4]", "/mnt/data [ext4]", "/mnt/data-bind [ext4]",
        "/mnt/iso [iso9660]", "/mnt/over [tmpfs]", "CARD [exfat]", "/tmp/ann-fuse [bindfs]"}},
      {"another user, whose FUSE mounts are the others",
       {"/home/bob", 1001, "/tmp"},
       {"/ [ext4]", "KEYS [exfat]", "/media/ann/My Disk [ext4]", "STICK [vfat]",
        "/mnt/caf\xE9 [ext4]", "/mnt/data [ext4]", "/mnt/iso [iso9660]", "/mnt/over [tmpfs]",
        "CARD [exfat]", "/tmp [tmpfs]", "/tmp/bob-fuse [bindfs]"}},
  };
  for (const auto& c : cases) {
    std::vector<Text> texts;
    for (const Drive& drive : platform::drivesShown(table, c.viewer, kIdentities))
      texts.push_back(drive.text);
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

// Where the home lies in a place of the system's, as /var/home on image-based systems, the
// user's mounts inside it are drives; the system's own mounts around it, and a FUSE mount of
// the user's elsewhere in that place, are not.
TEST(Drives, MountsInsideAHomeUnderVarAreDrivesAndTheRestOfVarIsNot) {
  // Ids 4 and 5 are the two drives expected besides the root. Ids 6 and 7 lie inside the home too
  // and are still left out, while id 9 belongs to user 1000 but lies outside the home.
  testing_support::TempDir dir;
  const auto table = platform::readMountTable(dir.createFile(
      "mountinfo",
      "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "2 1 8:3 /var /var rw - btrfs /dev/sda3 rw\n"
      "3 2 8:3 /home /var/home rw - btrfs /dev/sda3 rw\n"
      "4 3 0:40 / /var/home/ann/remote rw - fuse.sshfs ann@host: rw,user_id=1000,group_id=1000\n"
      "5 3 8:17 / /var/home/ann/disk rw - ext4 /dev/sdb1 rw\n"
      "6 3 0:41 / /var/home/ann/.cache/doc rw - fuse doc rw,user_id=1000\n"
      "7 3 0:42 / /var/home/ann/layers rw - overlay overlay rw,lowerdir=/a\n"
      "8 2 8:33 / /var/lib/machines/m rw - ext4 /dev/sdc1 rw\n"
      "9 2 0:43 / /var/tmp/ann-fuse rw - fuse.bindfs /srv/x rw,user_id=1000\n"));
  std::vector<Text> texts;
  // Working in "/" keeps the working directory from adding a drive of its own. With no identities
  // given, the texts fall back to the mount point and the table's type, fuse.sshfs being shortened
  // to sshfs.
  for (const Drive& drive : platform::drivesShown(table, {"/var/home/ann", 1000, "/"}, {}))
    texts.push_back(drive.text);
  EXPECT_EQ(texts, (std::vector<Text>{"/ [ext4]", "/var/home/ann/disk [ext4]",
                                      "/var/home/ann/remote [sshfs]"}));
}

// Two sticks of one make, both "STICK", and a label that reads like the root's text: each
// drive still has a text of its own, which a directory list takes for that drive alone.
TEST(Drives, DrivesThatWouldReadAlikeAreToldApartByTheirMountPoints) {
  testing_support::TempDir dir;
  const auto table = platform::readMountTable(
      dir.createFile("mountinfo",
                     "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                     "2 1 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
                     "3 1 8:33 / /media/ann/STICK1 rw - vfat /dev/sdc1 rw\n"
                     "4 1 8:49 / /media/ann/slash rw - ext4 /dev/sdd1 rw\n"));
  // The label "/" on /dev/sdd1 would give "/ [ext4]", exactly the root's text.
  const std::map<Text, platform::DeviceIdentity> identities = {{"/dev/sdb1", {"STICK", "vfat"}},
                                                               {"/dev/sdc1", {"STICK", "vfat"}},
                                                               {"/dev/sdd1", {"/", "ext4"}}};
  std::vector<Text> texts;
  for (const Drive& drive : platform::drivesShown(table, {"/home/ann", 1000, "/"}, identities))
    texts.push_back(drive.text);
  // Both sticks gain their mount point, not just the second one, whereas the root keeps its plain
  // text and only the drive labelled "/" is lengthened.
  EXPECT_EQ(texts,
            (std::vector<Text>{"/ [ext4]", "STICK (/media/ann/STICK) [vfat]",
                               "STICK (/media/ann/STICK1) [vfat]", "/ (/media/ann/slash) [ext4]"}));
}

// A common beginning is not enough: /mnt/t10 starts with the characters of /mnt/t1, but the next
// one is no slash. The root needs its own rows because its mount point already ends in the slash.
TEST(Drives, APathLiesOnADriveAtItsMountPointOrBelowAndEveryPathOnTheRoot) {
  const struct {
    const char* path;
    const char* mountPoint;
    bool on;
  } cases[] = {
      {"/mnt/t1", "/mnt/t1", true}, {"/mnt/t1/a", "/mnt/t1", true}, {"/mnt/t10", "/mnt/t1", false},
      {"/mnt", "/mnt/t1", false},   {"/mnt/t1/a", "/", true},       {"/", "/", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::liesOn(c.path, c.mountPoint), c.on) << c.path << " on " << c.mountPoint;
}

// The length covers the blank and both brackets, so " [exfat]" counts 8. Only the last bracketed
// part is the type: "a [b] c [fat]" gives 6 for " [fat]".
TEST(Drives, TextNamesTheLabelOrElseTheMountPointAndEndsInTheType) {
  EXPECT_EQ(platform::driveText("/", "", "ext4"), "/ [ext4]");
  EXPECT_EQ(platform::driveText("/media/user/STICK", "STICK", "exfat"), "STICK [exfat]");
  EXPECT_EQ(platform::driveTypeLength("STICK [exfat]"), 8u);
  EXPECT_EQ(platform::driveTypeLength("a [b] c [fat]"), 6u);
  EXPECT_EQ(platform::driveTypeLength("no type"), 0u);
}

// /home/user/mnt/deep lies on all three drives, and the longest mount point wins.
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
  // The result is used without a check, which holds because the list contains the root and every
  // path here is absolute.
  for (const auto& c : cases)
    EXPECT_EQ(platform::driveHolding(drives, c.path)->mountPoint, c.mountPoint) << c.path;
}

// The working directory lies below "/" as well, but the deeper drive holds it, so asking for the
// root's current directory gives the root's mount point instead.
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
  // Stops the test here when the list is empty, since front() on an empty list is undefined.
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front().mountPoint, "/");
  for (const Drive& drive : drives) {
    // rfind with position 0 looks only at the start, so a result of 0 means the mount point begins
    // with /proc.
    EXPECT_NE(drive.mountPoint.rfind("/proc", 0), 0u) << drive.text;
    EXPECT_NE(drive.mountPoint.rfind("/sys", 0), 0u) << drive.text;
    // An empty type would still count 3, for the blank and two brackets, so more than 3 means that
    // a type is named.
    EXPECT_GT(platform::driveTypeLength(drive.text), 3u) << drive.text;
  }
}

}  // namespace
