#include "support/ImageMount.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "support/MountNamespace.h"

namespace testing_support {
namespace {

struct Kind {
  std::string make;   // the command that makes the file system on the image, "" for none
  std::string mount;  // the command that mounts the image (or nothing) at the mount point
};

const std::map<std::string, Kind>& kinds() {
  static const std::map<std::string, Kind> table = {
      {"ext4", {"mkfs.ext4 -q -F IMAGE", "mount -o loop IMAGE AT"}},
      {"ext2", {"mkfs.ext2 -q -F IMAGE", "mount -o loop IMAGE AT"}},
      {"ext4-nojournal", {"mkfs.ext4 -q -F -O ^has_journal IMAGE", "mount -o loop IMAGE AT"}},
      {"ext4-writeback", {"mkfs.ext4 -q -F IMAGE", "mount -o loop,data=writeback IMAGE AT"}},
      {"ext4-nobarrier", {"mkfs.ext4 -q -F IMAGE", "mount -o loop,nobarrier IMAGE AT"}},
      {"xfs", {"mkfs.xfs -q -f IMAGE", "mount -o loop IMAGE AT"}},
      {"btrfs", {"mkfs.btrfs -q -f IMAGE", "mount -o loop IMAGE AT"}},
      {"fusefat", {"mkfs.vfat IMAGE", "fusefat -o rw+ IMAGE AT"}},
      // exfat-fuse wants a block device.
      {"exfat-fuse", {"mkfs.exfat IMAGE", "mount.exfat-fuse \"$(losetup -f --show IMAGE)\" AT"}},
      {"tmpfs", {"", "mount -t tmpfs tarnwick-test AT"}},
  };
  return table;
}

std::string filledIn(std::string command, const Text& image, const Text& at) {
  for (const auto& [mark, value] : {std::pair{std::string("IMAGE"), image}, {"AT", at}}) {
    const size_t place = command.find(mark);
    if (place != std::string::npos) command.replace(place, mark.size(), "'" + value + "'");
  }
  return command + " >/dev/null 2>&1";
}

// How a command run through the shell ended, for a message that says why a mount failed.
std::string howItEnded(int status) {
  if (status == -1) return "could not be started: " + std::string(std::strerror(errno));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::unique_ptr<ImageMount> ImageMount::make(const std::string& kind, std::string& whyNot,
                                             int megabytes) {
  whyNot.clear();
  const auto found = kinds().find(kind);
  if (found == kinds().end()) {
    whyNot = "no such kind of file system here: " + kind;
    return nullptr;
  }
  if (::geteuid() != 0) {
    whyNot = "mounting " + kind + " needs root";
    return nullptr;
  }
  // In the host's namespace, a namespace another test makes meanwhile would keep a copy of
  // this mount, and with it the file system, alive after a cut: mounting again would then
  // bring back the cut file system instead of the image.
  whyNot = enterPrivateMountNamespace();
  if (!whyNot.empty()) return nullptr;
  std::unique_ptr<ImageMount> mount(new ImageMount);
  const Text image = mount->scratch_.pathOf("image");
  mount->mountPoint_ = mount->scratch_.createDir("mounted");
  if (!found->second.make.empty()) {
    { std::ofstream file(image); }
    // mkfs.xfs and mkfs.btrfs make nothing much smaller than 300 MiB; the image is sparse,
    // so its size costs little.
    const bool large = kind == "xfs" || kind == "btrfs";
    const off_t size = off_t{large ? std::max(megabytes, 300) : megabytes} << 20;
    if (::truncate(image.c_str(), size) != 0) {
      whyNot = "cannot size the image: " + std::string(std::strerror(errno));
      return nullptr;
    }
    if (const int status = std::system(filledIn(found->second.make, image, "").c_str())) {
      whyNot = "cannot make a " + kind + " file system (" + found->second.make + ": " +
               howItEnded(status) + ")";
      return nullptr;
    }
  }
  if (const int status =
          std::system(filledIn(found->second.mount, image, mount->mountPoint_).c_str())) {
    whyNot = "cannot mount " + kind + " (" + found->second.mount + ": " + howItEnded(status) + ")";
    return nullptr;
  }
  mount->mounted_ = true;
  mount->mountCommand_ = found->second.mount;
  return mount;
}

bool shutdownReaches(const Text& mountPoint, std::string& whyNot) {
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::uint32_t noSuchFlags = 0xffff;
  const bool passedOn = fd >= 0 && ::ioctl(fd, _IOR('X', 125, std::uint32_t), &noSuchFlags) != 0 &&
                        errno != ENOSYS && errno != ENOTTY;
  if (fd >= 0) ::close(fd);
  if (!passedOn)
    whyNot = "the shutdown ioctl does not reach the file system here (not passed on by qemu-user)";
  return passedOn;
}

bool ImageMount::cutAndMountAgain(std::string& whyNot) {
  const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::uint32_t noLogFlush = 2;
  const bool cut = fd >= 0 && ::ioctl(fd, _IOR('X', 125, std::uint32_t), &noLogFlush) == 0;
  if (fd >= 0) ::close(fd);
  if (!cut) {
    whyNot = "the file system refuses the shutdown ioctl";
    return false;
  }
  mounted_ = ::umount2(mountPoint_.c_str(), 0) != 0;
  if (mounted_ ||
      std::system(filledIn(mountCommand_, scratch_.pathOf("image"), mountPoint_).c_str()) != 0) {
    whyNot = "cannot mount the image again";
    return false;
  }
  mounted_ = true;
  return true;
}

ImageMount::~ImageMount() {
  if (!mounted_) return;
  if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  // A loop device that a FUSE daemon was given stays attached after the unmount.
  std::system(filledIn("losetup -j IMAGE -n -O NAME | xargs -r -n1 losetup -d",
                       scratch_.pathOf("image"), "")
                  .c_str());
}

}  // namespace testing_support
