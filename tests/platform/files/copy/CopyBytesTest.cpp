#include "platform/files/copy/CopyBytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
using testing_support::Text;

struct stat statOf(const Text& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

struct Piece {
  off_t at;
  std::string bytes;
};

// A file of the size with the pieces written into it and holes everywhere else.
void writeSparse(const Text& path, off_t size, const std::vector<Piece>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const Piece& piece : pieces)
    ASSERT_EQ(::pwrite(fd, piece.bytes.data(), piece.bytes.size(), piece.at),
              static_cast<ssize_t>(piece.bytes.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

std::string readAt(const Text& path, off_t at, size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string bytes(size, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), size, at);
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

class Totals : public platform::CopyProgress {
 public:
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    copied = bytesCopied;
    total = totalBytes;
    return true;
  }
  std::uint64_t copied = 0;
  std::uint64_t total = 0;
};

// Holes in the middle, at the start and at the end: the copy has them where the source has
// them, takes no more disk than its data, and counts only the data in its progress.
TEST(CopyBytes, HolesStayHolesAndProgressCountsTheData) {
  constexpr off_t kMiB = off_t{1} << 20;
  const std::string data(kMiB, 'd');
  struct Case {
    const char* what;
    off_t size;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"hole between data", 1024 * kMiB, {{0, data}, {1023 * kMiB, data}}},
      {"hole at the start", 512 * kMiB, {{511 * kMiB, data}}},
      {"hole at the end", 512 * kMiB, {{0, data}}},
      {"nothing but a hole", 256 * kMiB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Text source = dir.pathOf("sparse");
    writeSparse(source, c.size, c.pieces);
    if (statOf(source).st_blocks * 512 > 4 * kMiB)
      GTEST_SKIP() << "the file system here keeps no holes";
    Totals totals;
    platform::PosixFileServices().copyFile(source, dir.pathOf("copy"), &totals);

    const struct stat copy = statOf(dir.pathOf("copy"));
    EXPECT_EQ(copy.st_size, c.size);
    EXPECT_LE(copy.st_blocks, statOf(source).st_blocks + 64) << "holes written as data";
    EXPECT_EQ(totals.total, c.pieces.size() * data.size());
    EXPECT_EQ(totals.copied, totals.total);
    for (const Piece& piece : c.pieces)
      EXPECT_EQ(readAt(dir.pathOf("copy"), piece.at, piece.bytes.size()), piece.bytes);
    EXPECT_EQ(readAt(dir.pathOf("copy"), c.size / 2 + 4096, 4), std::string(4, '\0'));
  }
}

// The kernel's own files tell a size of 0, or of a page (sysfs), and hold data all the same: the
// copy holds what a read gives. One that reads on without end (the page map of a process) is
// refused, and nothing of it stays.
TEST(CopyBytes, FilesThatTellNoSizeAreReadToTheirEndWithinALimit) {
  TempDir dir;
  for (const Text source :
       {"/proc/version", "/proc/self/limits", "/sys/devices/system/cpu/possible"}) {
    SCOPED_TRACE(source);
    if (statOf(source).st_blocks != 0) GTEST_SKIP() << "the kernel tells this file's size now";
    platform::PosixFileServices().copyFile(source, dir.pathOf("copy"));
    const std::string copied = testing_support::readFile(dir.pathOf("copy"));
    EXPECT_FALSE(copied.empty());
    EXPECT_EQ(copied, testing_support::readFile(source));
  }
  EXPECT_THROW(platform::PosixFileServices().copyFile("/proc/self/pagemap", dir.pathOf("map")),
               platform::Failure);
  EXPECT_FALSE(dir.exists("map"));
  EXPECT_EQ(dir.list(), std::vector<Text>{"copy"});
}

// The sysfs of a network namespace of the test's own, so that its files are new: none has been
// asked for its extended attributes yet.
class FreshSysfs {
 public:
  explicit FreshSysfs(Text at) : at_(std::move(at)) {
    if (const std::string whyNot = testing_support::enterPrivateMountNamespace(); !whyNot.empty())
      whyNot_ = whyNot;
    else if (::unshare(CLONE_NEWNET) != 0)
      whyNot_ = std::string("no network namespace of its own: ") + std::strerror(errno);
    else if (::mkdir(at_.c_str(), 0755) != 0 ||
             ::mount("sysfs", at_.c_str(), "sysfs", 0, nullptr) != 0)
      whyNot_ = std::string("no sysfs mounted: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~FreshSysfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  const std::string& whyNot() const { return whyNot_; }

 private:
  Text at_;
  std::string whyNot_;
  bool mounted_ = false;
};

// Such a file takes new times the first time it is asked for its extended attributes, which the
// copy does after it took the source's status: its times tell nothing of its content.
TEST(CopyBytes, AKernelFileWhoseTimesMoveAsTheCopyLooksAtItIsCopied) {
  TempDir dir;
  const FreshSysfs sysfs(dir.pathOf("sys"));
  if (!sysfs.whyNot().empty()) GTEST_SKIP() << sysfs.whyNot();
  const Text source = dir.pathOf("sys") + "/devices/virtual/net/lo/mtu";
  platform::PosixFileServices().copyFile(source, dir.pathOf("mtu"));
  EXPECT_EQ(testing_support::readFile(dir.pathOf("mtu")), testing_support::readFile(source));
}

}  // namespace
