#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/Text.h"

namespace platform {

// A mounted file system that a user browses, named in the drive list by its text.
struct Drive {
  Text mountPoint;
  Text text;
};

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // Reads the drives afresh, so a file system mounted since the last call shows up.
  virtual std::vector<Drive> drives() = 0;

  // Reads the drives afresh and keeps them for known().
  const std::vector<Drive>& read();
  // The drives as last read, so a list that opens a directory need not read them again.
  const std::vector<Drive>& known();

 private:
  std::optional<std::vector<Drive>> known_;
};

// One line of the mount table, as the kernel gives it: reading it asks no file system
// anything, so a mount whose server does not answer cannot hold it up.
struct Mount {
  Text mountPoint;
  Text type;
  Text source;
  // The directory of its file system that is mounted there: "/" unless it is a bind mount.
  Text root;
  dev_t device = 0;
  // The user a FUSE mount belongs to ("user_id=" of its options).
  std::optional<uid_t> userId;
};

// Parses a table in the form of /proc/self/mountinfo, with its escapes; throws a Failure when
// it cannot be read.
std::vector<Mount> readMountTable(const Text& path = "/proc/self/mountinfo");

// Whose drives are shown: the user's home and id, and the working directory.
struct DriveViewer {
  Text home;
  uid_t uid = 0;
  Text workingDirectory;
};

// What the udev database tells of a block device's file system: its label and its real type,
// also where a FUSE driver mounts it (as "fuseblk").
struct DeviceIdentity {
  Text label;
  Text type;
};

// The drives a desktop user recognises, in mount-point order: "/", the mounts under /media,
// /run/media, /mnt and the home directory, and FUSE mounts of the user's own; never system
// mounts, loop-backed squashfs images, container overlays or a bind mount of what is already
// listed. The drive holding the working directory is always among them. The identities are
// those of block devices, by device path.
std::vector<Drive> drivesShown(const std::vector<Mount>& table, const DriveViewer& viewer,
                               const std::map<Text, DeviceIdentity>& identities = {});

// The identities of the block devices the table mounts, by device path, read with libudev
// from the udev database, which every user may read; a device it knows nothing of is left out.
std::map<Text, DeviceIdentity> deviceIdentities(const std::vector<Mount>& table);

// The machine's own drives, by drivesShown over its mount table.
class SystemDrives : public DriveSource {
 public:
  std::vector<Drive> drives() override;
};

// A drive list of the caller's choosing, for embedding and tests.
class FixedDrives : public DriveSource {
 public:
  explicit FixedDrives(std::vector<Drive> drives) : drives_(std::move(drives)) {}
  std::vector<Drive> drives() override { return drives_; }

 private:
  std::vector<Drive> drives_;
};

// "STICK [exfat]", "/ [ext4]": the label, or the mount point where there is none, and the
// file system's type. The type always ends the text, behind " [", so a narrow list can keep
// it whole (driveTypeLength).
Text driveText(const Text& mountPoint, const Text& label, const Text& type);

// How many characters at the end of a drive's text give its type, " [exfat]"; 0 for a text
// without one.
size_t driveTypeLength(const Text& text);

// The process's working directory. The program itself never changes it.
Text workingDirectory();

// Whether a directory path lies on the drive: it is the mount point or below it. The root
// drive "/" holds every path.
bool liesOn(const Text& path, const Text& mountPoint);

// The drive whose mount is the deepest one holding the path.
std::optional<Drive> driveHolding(const std::vector<Drive>& drives, const Text& path);

// The working directory when it lies on the drive, otherwise the drive's mount point.
Text currentDirectoryOf(const std::vector<Drive>& drives, const Drive& drive);

// An absolute, lexically clean path: no "." or ".." steps, no doubled or trailing "/".
Text normalizedPath(const Text& path);

}  // namespace platform
