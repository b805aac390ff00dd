#pragma once

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace testing_support {

// A file system of one kind, made on an image file and mounted for one test, unmounted
// when it goes: "ext4", "ext2", "xfs" and "btrfs" over a loop device (and ext4 without a
// journal, "ext4-nojournal", or mounted with data=writeback or nobarrier, "ext4-writeback" and
// "ext4-nobarrier"), "fusefat" and "exfat-fuse"
// through FUSE, "tmpfs". Needs root and the kind's tools; where the machine lacks them, make
// returns null and says why.
// Whether the shutdown ioctl that cuts ext4 and xfs off reaches the file system mounted at
// the directory: an emulator that does not pass it on (qemu-user) answers ENOSYS. It is
// asked with flags the kernel refuses, so nothing is cut. Gives the reason where not.
bool shutdownReaches(const Text& mountPoint, std::string& whyNot);

class ImageMount {
 public:
  static std::unique_ptr<ImageMount> make(const std::string& kind, std::string& whyNot,
                                          int megabytes = 64);
  ~ImageMount();
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;

  // Cuts the file system off as a power cut would (the shutdown ioctl of ext4 and xfs,
  // without flushing the log), then mounts it again; false, with the reason, where it cannot.
  bool cutAndMountAgain(std::string& whyNot);
  // Whether it can be cut here; false, with the reason, where the shutdown ioctl does not
  // reach it.
  bool canCut(std::string& whyNot) const { return shutdownReaches(mountPoint_, whyNot); }

  // The mount point.
  const Text& path() const { return mountPoint_; }
  Text pathOf(const Text& name) const { return mountPoint_ + "/" + name; }

 private:
  ImageMount() = default;

  TempDir scratch_;
  Text mountPoint_;
  std::string mountCommand_;
  bool mounted_ = false;
};

}  // namespace testing_support
