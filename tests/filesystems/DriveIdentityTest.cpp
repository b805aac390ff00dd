// A real exFAT stick, named by what the udev database knows of it: an image with the label
// "STICK" on a loop device, mounted through exfat-fuse as desktops mount one, so that the
// kernel's mount table calls it "fuseblk". No udevd runs in a container, so the database
// entry that libudev reads is written here from blkid's probe of the device, in the form udevd
// writes it, on a /run/udev of the test's own.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "filesystems/Volumes.h"
#include "platform/files/Drives.h"
#include "support/EnvironmentSetting.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace {

using filesystems::runCommand;
using filesystems::Text;

class DriveIdentity : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot = testing_support::enterPrivateMountNamespace();
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE device";
    const Text image = work.pathOf("stick.img");
    std::string output;
    if (!runCommand({"truncate", "-s", "40M", image}, &output) ||
        !runCommand({"mkfs.exfat", "-L", "STICK", image}, &output))
      GTEST_SKIP() << "no exFAT image: " << output;
    if (!runCommand({"losetup", "--find", "--show", image}, &device))
      GTEST_SKIP() << "no loop device: " << device;
    while (!device.empty() && device.back() == '\n') device.pop_back();
    writeUdevEntry();
    if (HasFatalFailure()) return;
    stick = work.createDir("STICK");
    mounted = runCommand({"mount.exfat-fuse", device, stick}, &output);
    ASSERT_TRUE(mounted) << output;
  }
  void TearDown() override {
    if (mounted) ::umount2(stick.c_str(), MNT_DETACH);
    if (!device.empty()) runCommand({"losetup", "--detach", device});
  }

  // udevd's entry for the device: its properties as "E:" lines, under "b<major>:<minor>".
  void writeUdevEntry() {
    std::string probed;
    ASSERT_TRUE(runCommand({"blkid", "-p", "-o", "udev", device}, &probed)) << probed;
    // Over the machine's own database where it has one, else over /run, which then holds it.
    const char* run = ::access("/run/udev", F_OK) == 0 ? "/run/udev" : "/run";
    ASSERT_EQ(::mount("tarnwick-udev", run, "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    const Text data = "/run/udev/data";
    ASSERT_TRUE(runCommand({"mkdir", "-p", data}));
    struct stat status {};
    ASSERT_EQ(::stat(device.c_str(), &status), 0);
    std::ofstream entry(data + "/b" + std::to_string(major(status.st_rdev)) + ":" +
                        std::to_string(minor(status.st_rdev)));
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) entry << "E:" << line << "\n";
  }

  testing_support::TempDir work;
  // The stick lies inside the home, where the drive list takes it for the user's own.
  testing_support::HomeDirectory home{work.path()};
  std::string device;
  Text stick;
  bool mounted = false;
};

TEST_F(DriveIdentity, AnExfatStickIsNamedByItsLabelAndRealTypeAndADirectoryListOpensIt) {
  const std::vector<platform::Drive> drives = platform::SystemDrives().drives();
  const auto found = std::find_if(drives.begin(), drives.end(),
                                  [&](const platform::Drive& d) { return d.mountPoint == stick; });
  ASSERT_NE(found, drives.end()) << "the stick is not listed";
  EXPECT_EQ(found->text, "STICK [exfat]");

  testing_support::writeFile(stick + "/on-the-stick.txt", "x");
  testing_support::TestProgram test;
  test.main().Dir1.setPath(found->text);
  EXPECT_EQ(test.main().Dir1.path(), stick);
}

}  // namespace
