#include "platform/files/copy/CopyDurability.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/files/EntryPath.h"
#include "platform/files/copy/FileCopy.h"
#include "support/ImageMount.h"
#include "support/TempDir.h"

namespace {

using platform::CopyStep;
using platform::FlushOrder;
using testing::ElementsAre;
using testing_support::Text;

TEST(CopyDurability, OnlyJournalledFileSystemsCommitOnce) {
  struct Case {
    const char* name;
    platform::FileSystemMagic magic;
    bool journalled;
    FlushOrder order;
  };
  const Case cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, true, FlushOrder::OneCommit},
      {"ext2, or ext4 without a journal", EXT4_SUPER_MAGIC, false, FlushOrder::FlushTwice},
      {"xfs", 0x58465342, true, FlushOrder::OneCommit},
      {"btrfs", BTRFS_SUPER_MAGIC, true, FlushOrder::OneCommit},
      {"tmpfs", TMPFS_MAGIC, false, FlushOrder::FlushTwice},
      {"FUSE", FUSE_SUPER_MAGIC, false, FlushOrder::FlushTwice},
      {"NFS", NFS_SUPER_MAGIC, false, FlushOrder::FlushTwice},
      {"FAT", MSDOS_SUPER_MAGIC, false, FlushOrder::FlushTwice},
      {"exFAT", 0x2011BAB0, false, FlushOrder::FlushTwice},
      {"overlayfs", OVERLAYFS_SUPER_MAGIC, false, FlushOrder::FlushTwice},
      {"unknown", 0x12345678, true, FlushOrder::FlushTwice},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::flushOrderFor(c.magic, c.journalled), c.order) << c.name;
}

class StepRecord : public platform::CopySteps {
 public:
  void took(CopyStep step) override { steps.push_back(step); }
  std::vector<CopyStep> steps;
};

std::vector<CopyStep> stepsOfACopyOnto(const testing_support::ImageMount& mount) {
  testing_support::TempDir dir;
  const Text source = dir.createFile("source", std::string(100000, 's'));
  const platform::EntryPath from = platform::openEntryPath(source.c_str(), "test");
  const platform::EntryPath to = platform::openEntryPath(mount.pathOf("copy").c_str(), "test");
  StepRecord record;
  platform::copyFileAt(from.directory.get(), from.name.c_str(), to.directory.get(), to.name.c_str(),
                       {platform::CopyPurpose::Copy, &record});
  EXPECT_EQ(testing_support::readFile(mount.pathOf("copy")), std::string(100000, 's'));
  return record.steps;
}

class FlushOrderOnMountedFileSystem
    : public testing::TestWithParam<std::pair<const char*, std::vector<CopyStep>>> {};

TEST_P(FlushOrderOnMountedFileSystem, TheCopyTakesTheStepsOfItsOrder) {
  std::string whyNot;
  const auto mount = testing_support::ImageMount::make(GetParam().first, whyNot);
  if (!mount) GTEST_SKIP() << whyNot;
  EXPECT_EQ(stepsOfACopyOnto(*mount), GetParam().second);
}

const std::vector<CopyStep> kOneCommit = {CopyStep::WrittenOut, CopyStep::Placed, CopyStep::Flushed,
                                          CopyStep::DirectoryFlushed};
const std::vector<CopyStep> kFlushTwice = {CopyStep::Flushed, CopyStep::Placed, CopyStep::Flushed,
                                           CopyStep::DirectoryFlushed};

INSTANTIATE_TEST_SUITE_P(
    Kinds, FlushOrderOnMountedFileSystem,
    testing::Values(std::pair{"ext4", kOneCommit}, std::pair{"xfs", kOneCommit},
                    std::pair{"btrfs", kOneCommit}, std::pair{"ext2", kFlushTwice},
                    std::pair{"tmpfs", kFlushTwice}, std::pair{"exfat-fuse", kFlushTwice}),
    [](const auto& info) {
      std::string name = info.param.first;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The destination's file system shut down under the copy, as a power cut leaves it: every
// flush from then on fails, and so must the copy.
class ShutDownOnFirstReport : public platform::CopyProgress {
 public:
  explicit ShutDownOnFirstReport(Text mountPoint) : mountPoint_(std::move(mountPoint)) {}
  bool advanced(std::uint64_t, std::uint64_t) override {
    if (done_) return true;
    done_ = true;
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    std::uint32_t noLogFlush = 2;  // the ext4 and xfs "going down" without a log flush
    shutDown = ::ioctl(fd, _IOR('X', 125, std::uint32_t), &noLogFlush) == 0;
    ::close(fd);
    return true;
  }
  bool shutDown = false;

 private:
  Text mountPoint_;
  bool done_ = false;
};

TEST(CopyDurability, AFlushThatFailsFailsTheCopy) {
  for (const char* kind : {"ext4", "xfs"}) {
    SCOPED_TRACE(kind);
    std::string whyNot;
    const auto mount = testing_support::ImageMount::make(kind, whyNot, 300);
    if (!mount) GTEST_SKIP() << whyNot;
    if (!mount->canCut(whyNot)) GTEST_SKIP() << whyNot;
    testing_support::TempDir dir;
    const Text source = dir.createFile("source", std::string(1 << 20, 's'));
    const platform::EntryPath from = platform::openEntryPath(source.c_str(), "test");
    const platform::EntryPath to = platform::openEntryPath(mount->pathOf("copy").c_str(), "test");
    ShutDownOnFirstReport cut(mount->path());
    EXPECT_THROW(platform::copyFileAt(from.directory.get(), from.name.c_str(), to.directory.get(),
                                      to.name.c_str(), {}, &cut),
                 platform::Failure);
    EXPECT_TRUE(cut.shutDown) << "the shutdown ioctl was refused";
  }
}

}  // namespace
