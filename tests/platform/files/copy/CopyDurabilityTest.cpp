/*
 * Checks the order in which a copy gets its data and its name onto the disk, and that a failing
 * flush fails the copy. flushOrderFor is first tested as a table from file system kind to order,
 * with nothing mounted. Real copies on mounted images then report their steps to a StepRecord, and
 * the sequence is compared with the one expected for the image's order, the purpose and whether
 * the copy belongs to a transfer. Finally a file system is shut down from within a progress
 * report, so that the flush after it cannot succeed.
 */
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

TEST(CopyDurability, OnlyAJournalThatOrdersItsChangesLeavesCopiesToTheEndOfATransfer) {
  struct Case {
    const char* name;
    // The magic number, a flag that is false only in the row without a journal, and the mount
    // options as text.
    platform::FileSystemKind kind;
    FlushOrder order;
  };
  constexpr platform::FileSystemMagic kXfs = 0x58465342;
  // The rows show what outranks what. Switched-off barriers lead to FlushTwice even with a
  // journal, and data=writeback or journal_async_commit takes ext4 down to OneCommit. The flag
  // alone earns nothing: tmpfs and the unknown magic have it set and still get FlushTwice, the
  // order that relies least on the file system. ext2 shares its magic with ext4, so there only the
  // flag tells them apart.
  const Case cases[] = {
      {"ext4", {EXT4_SUPER_MAGIC, true, "rw,relatime"}, FlushOrder::OrderedJournal},
      {"ext4, data=ordered",
       {EXT4_SUPER_MAGIC, true, "rw,data=ordered"},
       FlushOrder::OrderedJournal},
      {"ext4, data=journal", {EXT4_SUPER_MAGIC, true, "data=journal"}, FlushOrder::OrderedJournal},
      {"ext4, data=writeback",
       {EXT4_SUPER_MAGIC, true, "rw,data=writeback"},
       FlushOrder::OneCommit},
      {"ext4, journal_async_commit",
       {EXT4_SUPER_MAGIC, true, "rw,journal_async_commit,data=ordered"},
       FlushOrder::OneCommit},
      {"ext4, nobarrier", {EXT4_SUPER_MAGIC, true, "rw,nobarrier"}, FlushOrder::FlushTwice},
      {"ext4, barrier=0", {EXT4_SUPER_MAGIC, true, "barrier=0"}, FlushOrder::FlushTwice},
      {"ext4, barrier=1", {EXT4_SUPER_MAGIC, true, "barrier=1"}, FlushOrder::OrderedJournal},
      {"ext2, or ext4 without a journal", {EXT4_SUPER_MAGIC, false, "rw"}, FlushOrder::FlushTwice},
      {"xfs", {kXfs, true, "rw,attr2,inode64"}, FlushOrder::OrderedJournal},
      {"xfs, nobarrier", {kXfs, true, "rw,nobarrier"}, FlushOrder::FlushTwice},
      {"btrfs", {BTRFS_SUPER_MAGIC, true, "rw,space_cache=v2"}, FlushOrder::OneCommit},
      {"tmpfs", {TMPFS_MAGIC, true, ""}, FlushOrder::FlushTwice},
      {"FUSE", {FUSE_SUPER_MAGIC, true, ""}, FlushOrder::FlushTwice},
      {"NFS", {NFS_SUPER_MAGIC, true, ""}, FlushOrder::FlushTwice},
      {"FAT", {MSDOS_SUPER_MAGIC, true, ""}, FlushOrder::FlushTwice},
      {"exFAT", {0x2011BAB0, true, ""}, FlushOrder::FlushTwice},
      {"overlayfs", {OVERLAYFS_SUPER_MAGIC, true, ""}, FlushOrder::FlushTwice},
      {"unknown", {0x12345678, true, ""}, FlushOrder::FlushTwice},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::flushOrderFor(c.kind), c.order) << c.name;
}

// Keeps the steps in the order the copy reports them, repeats included, since FlushTwice differs
// from OneCommit only in its first step.
class StepRecord : public platform::CopySteps {
 public:
  void took(CopyStep step) override { steps.push_back(step); }
  std::vector<CopyStep> steps;
};

// A copy from `from` onto the mounted file system, standing alone or within a transfer that
// commits at its end; the steps it took.
std::vector<CopyStep> stepsOfACopy(const Text& source, const testing_support::ImageMount& mount,
                                   platform::CopyPurpose purpose, bool commitLater) {
  // Counts on over all calls in the process, giving copy1, copy2 and so on, so that no copy meets
  // the name of an earlier one on the same mount.
  static int copies = 0;
  const Text name = "copy" + std::to_string(++copies);
  // Splits a path into an open directory and a name, the form copyFileAt takes. Both objects must
  // live until the copy is done, as it works on their descriptors.
  const platform::EntryPath from = platform::openEntryPath(source.c_str(), "test");
  const platform::EntryPath to = platform::openEntryPath(mount.pathOf(name).c_str(), "test");
  StepRecord record;
  platform::CopyOptions options{purpose, &record};
  options.commitLater = commitLater;
  platform::copyFileAt(from.directory.get(), from.name.c_str(), to.directory.get(), to.name.c_str(),
                       options);
  // Every source passed in holds these 100000 bytes; the steps are worth comparing only if the
  // copy is whole.
  EXPECT_EQ(testing_support::readFile(mount.pathOf(name)), std::string(100000, 's'));
  return record.steps;
}

// The data is written out before the name is placed, and the single flush after that covers both.
const std::vector<CopyStep> kOneCommit = {CopyStep::WrittenOut, CopyStep::Placed, CopyStep::Flushed,
                                          CopyStep::DirectoryFlushed, CopyStep::Confirmed};
// The data is flushed before the name is placed, so the name cannot reach the disk ahead of it;
// the second flush is for the placing.
const std::vector<CopyStep> kFlushTwice = {CopyStep::Flushed, CopyStep::Placed, CopyStep::Flushed,
                                           CopyStep::DirectoryFlushed, CopyStep::Confirmed};
// Has no flush and no confirmation: nothing is promised to be on disk until the transfer commits.
const std::vector<CopyStep> kLeftToTheCommit = {CopyStep::WrittenOut, CopyStep::Placed};

struct MountedCase {
  const char* kind;
  FlushOrder order;
};

class FlushOrderOnMountedFileSystem : public testing::TestWithParam<MountedCase> {};

// What each order means for a copy standing alone, for one within a transfer, and for a
// move's copy from another file system, whose source goes before the transfer's commit.
TEST_P(FlushOrderOnMountedFileSystem, TheCopyTakesTheStepsOfItsOrder) {
  std::string whyNot;
  const auto mount = testing_support::ImageMount::make(GetParam().kind, whyNot);
  if (!mount) GTEST_SKIP() << whyNot;
  // The entry x is never created; only the directory that holds it is wanted, to ask for the file
  // system.
  const platform::EntryPath root = platform::openEntryPath(mount->pathOf("x").c_str(), "test");
  EXPECT_EQ(platform::destinationFileSystemOf(root.directory.get()).order, GetParam().order);

  const bool ordered = GetParam().order == FlushOrder::OrderedJournal;
  // A copy standing alone takes the same steps on an ordered journal as under OneCommit. The two
  // orders differ only when the commit may be left for later.
  const std::vector<CopyStep>& whole =
      GetParam().order == FlushOrder::FlushTwice ? kFlushTwice : kOneCommit;
  testing_support::TempDir elsewhere;
  const Text outside = elsewhere.createFile("source", std::string(100000, 's'));
  const Text inside = mount->pathOf("source");
  testing_support::writeFile(inside, std::string(100000, 's'));
  using platform::CopyPurpose;
  EXPECT_EQ(stepsOfACopy(outside, *mount, CopyPurpose::Copy, false), whole) << "alone";
  EXPECT_EQ(stepsOfACopy(outside, *mount, CopyPurpose::Copy, true),
            ordered ? kLeftToTheCommit : whole)
      << "a copy within a transfer";
  // The source's removal goes through the same journal as the placing of the copy, so it cannot
  // become durable before it, and the flush may wait.
  EXPECT_EQ(stepsOfACopy(inside, *mount, CopyPurpose::Move, true),
            ordered ? kLeftToTheCommit : whole)
      << "a move within the file system";
  // The source's file system may make the removal durable on its own, so commitLater is not
  // followed even on an ordered journal.
  EXPECT_EQ(stepsOfACopy(outside, *mount, CopyPurpose::Move, true), whole)
      << "a move from another file system";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FlushOrderOnMountedFileSystem,
                         testing::Values(MountedCase{"ext4", FlushOrder::OrderedJournal},
                                         MountedCase{"xfs", FlushOrder::OrderedJournal},
                                         MountedCase{"ext4-writeback", FlushOrder::OneCommit},
                                         MountedCase{"btrfs", FlushOrder::OneCommit},
                                         MountedCase{"ext4-nobarrier", FlushOrder::FlushTwice},
                                         MountedCase{"ext4-nojournal", FlushOrder::FlushTwice},
                                         MountedCase{"ext2", FlushOrder::FlushTwice},
                                         MountedCase{"tmpfs", FlushOrder::FlushTwice},
                                         MountedCase{"exfat-fuse", FlushOrder::FlushTwice}),
                         [](const auto& info) {
                           // Test names may not contain a hyphen, so "ext4-nobarrier" becomes
                           // "ext4_nobarrier".
                           std::string name = info.param.kind;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The destination's file system shut down under the copy, as a power cut leaves it: every
// flush from then on fails, and so must the copy.
class ShutDownOnFirstReport : public platform::CopyProgress {
 public:
  explicit ShutDownOnFirstReport(Text mountPoint) : mountPoint_(std::move(mountPoint)) {}
  bool advanced(std::uint64_t, std::uint64_t) override {
    // The file system is shut down once; later reports pass straight through. The answer is true
    // each time, so that the copy goes on to its flush and fails there, not because it was told to
    // stop.
    if (done_) return true;
    done_ = true;
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    std::uint32_t noLogFlush = 2;  // the ext4 and xfs "going down" without a log flush
    // The request works through any descriptor on the file system, here its root directory. The
    // outcome is only noted, as this runs inside the copy, and the test checks it afterwards.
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
    // Takes the path of the mount, not of the copy, because the whole file system is to go down.
    ShutDownOnFirstReport cut(mount->path());
    EXPECT_THROW(platform::copyFileAt(from.directory.get(), from.name.c_str(), to.directory.get(),
                                      to.name.c_str(), {}, &cut),
                 platform::Failure);
    // Without this, a Failure thrown for some other reason would pass for the failed flush.
    EXPECT_TRUE(cut.shutDown) << "the shutdown ioctl was refused";
  }
}

}  // namespace
