#pragma once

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
};

// The machine's own drives: the root and the real mounts below it, no pseudo file systems.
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

// "/ [ext4]", "/media/user/STICK [STICK]": the mount point and the label, or the type.
Text driveText(const Text& mountPoint, const Text& label, const Text& type);

// The process's working directory. The program itself never changes it.
Text workingDirectory();

// The drive whose mount is the deepest one holding the path.
std::optional<Drive> driveHolding(const std::vector<Drive>& drives, const Text& path);

// The working directory when it lies on the drive, otherwise the drive's mount point.
Text currentDirectoryOf(const std::vector<Drive>& drives, const Drive& drive);

// An absolute, lexically clean path: no "." or ".." steps, no doubled or trailing "/".
Text normalizedPath(const Text& path);

}  // namespace platform
