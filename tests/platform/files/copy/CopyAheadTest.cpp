/*
 * Tests copies begun before their turn: the data goes into a file that has no name yet, and the
 * turn either gives that file its name or copies afresh. The fixture mounts an ext4 image, begin()
 * starts a copy early, and copy() later runs the turn with the begun copy handed over in its
 * options. Between the two a test may change or remove the source. Inode numbers tell the outcomes
 * apart, since the file placed by the turn either is the begun one or is not. Other tests check
 * what is never begun, and that a dropped copy leaves nothing.
 */
#include "platform/files/copy/CopyAhead.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/copy/FileCopy.h"
#include "support/ImageMount.h"
#include "support/RecordedProgress.h"
#include "support/TempDir.h"

namespace {

using platform::BegunCopy;
using platform::CopyPurpose;
using platform::FileDescriptor;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::Report;
using testing_support::Text;
using testing_support::writeFile;

FileDescriptor openDirectory(const Text& path) {
  FileDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_GE(directory.get(), 0) << path;
  return directory;
}

// An unnamed file is in no directory listing but still takes up an inode, so this count shows a
// leftover that namesIn cannot.
std::uint64_t freeInodes(const Text& path) {
  struct statfs fileSystem {};
  EXPECT_EQ(::statfs(path.c_str(), &fileSystem), 0);
  return fileSystem.f_ffree;
}

// A source and a destination directory on one ext4 image, whose ordered journal lets a move
// within it and a copy onto it be begun ahead.
class CopyAhead : public testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests may use mount
  // without checking it.
  void SetUp() override {
    std::string whyNot;
    mount = testing_support::ImageMount::make("ext4", whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    ASSERT_EQ(::mkdir(mount->pathOf("src").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mount->pathOf("dst").c_str(), 0755), 0);
    source = openDirectory(mount->pathOf("src"));
    destination = openDirectory(mount->pathOf("dst"));
    target = platform::destinationFileSystemOf(destination.get());
    // The tests rest on this order; on another one, a null result from begin() would say nothing
    // about the source.
    ASSERT_EQ(target.order, platform::FlushOrder::OrderedJournal);
  }

  Text src(const Text& name) const { return mount->pathOf("src/" + name); }
  Text dst(const Text& name) const { return mount->pathOf("dst/" + name); }

  // Gives null when the copy is not begun, so tests that go on to use the result assert it first.
  std::unique_ptr<BegunCopy> begin(const char* name, CopyPurpose purpose = CopyPurpose::Move) {
    return platform::beginCopyAhead(source.get(), name, destination.get(), target, purpose);
  }

  // The copy in its own turn, as a transfer makes it: left to the journal's order.
  void copy(const char* name, BegunCopy* begun, platform::KeptFiles& kept,
            platform::CopyProgress* progress = nullptr) {
    // The same target that begin() was given, passed by address along with kept and begun; all of
    // them must outlive the call.
    platform::CopyOptions options{CopyPurpose::Move, nullptr, &target, {}};
    options.commitLater = true;
    // Receives the open descriptor of the copy, through which a test reads the inode of the file
    // that was placed.
    options.kept = &kept;
    options.begunAhead = begun;
    platform::copyFileAt(source.get(), name, destination.get(), name, options, progress);
  }

  // Declared before the descriptors so that it is destroyed after them: an open directory would
  // keep the mounted file system busy.
  std::unique_ptr<testing_support::ImageMount> mount;
  FileDescriptor source;
  FileDescriptor destination;
  platform::DestinationFileSystem target;
};

// Works on a descriptor, not a path, because a begun copy has no path yet. The numbers compare
// only within one file system, here the image.
ino_t inodeOf(int file) {
  struct stat status {};
  EXPECT_EQ(::fstat(file, &status), 0);
  return status.st_ino;
}

TEST_F(CopyAhead, ABegunCopyIsUnseenUntilItsTurnNamesItAndTellsItsProgressThen) {
  const std::string content(70000, 'b');
  writeFile(src("b"), content);
  const std::unique_ptr<BegunCopy> begun = begin("b");
  ASSERT_TRUE(begun) << "a small file within one ordered journal is begun ahead";
  EXPECT_THAT(namesIn(mount->pathOf("dst")), IsEmpty());
  // Read before the turn, to be compared with the file the turn leaves in kept.
  const ino_t begunInode = inodeOf(begun->copy.fd());

  platform::KeptFiles kept;
  testing_support::RecordedProgress progress;
  copy("b", begun.get(), kept, &progress);

  EXPECT_EQ(inodeOf(kept.copy.get()), begunInode) << "the begun file is the one named";
  EXPECT_EQ(readFile(dst("b")), content);
  // begin() takes no progress, so the single report of 70000 out of 70000 bytes comes from the
  // turn.
  EXPECT_THAT(progress.told, ElementsAre(Report(content.size(), content.size())));
}

TEST_F(CopyAhead, ADroppedCopyLeavesNothing) {
  writeFile(src("b"), std::string(70000, 'b'));
  // Counted after the source is written, so that only the begun file can make a difference between
  // the two counts.
  const std::uint64_t before = freeInodes(mount->path());
  std::unique_ptr<BegunCopy> begun = begin("b");
  ASSERT_TRUE(begun);
  begun.reset();
  EXPECT_THAT(namesIn(mount->pathOf("dst")), IsEmpty());
  EXPECT_THAT(namesIn(mount->pathOf("src")), ElementsAre("b"));
  EXPECT_EQ(freeInodes(mount->path()), before) << "the unnamed file is gone with it";
}

// Whatever befalls the source between the copy begun ahead and its turn, the copy then is
// the one it would have been without it: of the file as it stands in its turn.
TEST_F(CopyAhead, ASourceChangedBeforeItsTurnIsCopiedAsItThenStands) {
  struct Case {
    const char* name;
    std::function<void(const Text& path)> change;
  };
  const Case cases[] = {
      {"rewritten in place, same size",
       [](const Text& path) {
         // Still 70000 bytes, so a comparison of sizes alone would miss this change.
         writeFile(path, std::string(70000, 'n'));
       }},
      {"grown",
       [](const Text& path) {
         // Appends four bytes, which makes the source 70004 bytes long.
         FILE* file = std::fopen(path.c_str(), "a");
         std::fputs("more", file);
         std::fclose(file);
       }},
      {"replaced by another file",
       [](const Text& path) {
         writeFile(path + ".new", std::string(5000, 'r'));
         // The name now leads to another inode, while the file that was read ahead is gone from
         // the directory. A failed assertion here leaves only the lambda, not the test.
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       }},
      {"given another mode",
       [](const Text& path) {
         // Leaves the content and the modification time alone; only the mode and the change time
         // tell of it.
         ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(src("b"), std::string(70000, 'b'));
    // Sets the starting mode whatever the umask, so that 0600 is a real change and the modes
    // compared below are known.
    ASSERT_EQ(::chmod(src("b").c_str(), 0644), 0);
    const std::unique_ptr<BegunCopy> begun = begin("b");
    ASSERT_TRUE(begun);
    const ino_t begunInode = inodeOf(begun->copy.fd());
    // Past the clock's tick, so that the change shows in the times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change(src("b"));

    platform::KeptFiles kept;
    testing_support::RecordedProgress progress;
    copy("b", begun.get(), kept, &progress);

    EXPECT_NE(inodeOf(kept.copy.get()), begunInode);
    const std::string now = readFile(src("b"));
    EXPECT_EQ(readFile(dst("b")), now);
    struct stat placed {
    }, standing{};
    ASSERT_EQ(::stat(dst("b").c_str(), &placed), 0);
    ASSERT_EQ(::stat(src("b").c_str(), &standing), 0);
    EXPECT_EQ(placed.st_mode, standing.st_mode);
    ASSERT_FALSE(progress.told.empty());
    // Only the last report is compared, as a fresh copy may tell its progress in several. For the
    // grown source it is 70004 of 70004.
    EXPECT_EQ(progress.told.back(), Report(now.size(), now.size()));
    // The next case copies to the same name and must find it free.
    ASSERT_EQ(::unlink(dst("b").c_str()), 0);
  }
}

TEST_F(CopyAhead, ASourceGoneBeforeItsTurnFailsTheCopyThenLeavingNothing) {
  writeFile(src("b"), std::string(70000, 'b'));
  const std::unique_ptr<BegunCopy> begun = begin("b");
  ASSERT_TRUE(begun);
  // The begun copy already holds the whole content, yet the turn must fail as a plain copy of a
  // missing file would.
  ASSERT_EQ(::unlink(src("b").c_str()), 0);
  platform::KeptFiles kept;
  EXPECT_THROW(copy("b", begun.get(), kept), platform::Failure);
  EXPECT_THAT(namesIn(mount->pathOf("dst")), IsEmpty());
}

TEST_F(CopyAhead, ACopyIntoAnotherDirectoryIsMadeAfresh) {
  writeFile(src("b"), std::string(70000, 'b'));
  ASSERT_EQ(::mkdir(mount->pathOf("other").c_str(), 0755), 0);
  const FileDescriptor other = openDirectory(mount->pathOf("other"));
  const std::unique_ptr<BegunCopy> begun = begin("b");
  ASSERT_TRUE(begun);
  // Source, purpose and file system are unchanged, so only the other directory can be the reason
  // for the refusal.
  EXPECT_FALSE(platform::mayTakeOver(
      *begun,
      [&] {
        struct stat status {};
        EXPECT_EQ(::lstat(src("b").c_str(), &status), 0);
        return status;
      }(),
      other.get(), CopyPurpose::Move));
}

// Only what a journal orders by itself and what is quick to copy is begun ahead; a source that
// is no regular file is never opened.
TEST_F(CopyAhead, NothingIsBegunThatItsTurnCouldNotTakeOver) {
  // One byte more than 1 MiB, where the other tests use 70000 bytes and expect the copy to begin.
  writeFile(src("large"), std::string((1 << 20) + 1, 'l'));
  writeFile(src("empty"), "");
  ASSERT_EQ(::symlink("large", src("link").c_str()), 0);
  // Opening a FIFO for reading waits for a writer, so the test would hang here if the source were
  // opened in the ordinary way.
  ASSERT_EQ(::mkfifo(src("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(src("directory").c_str(), 0755), 0);
  for (const char* name : {"large", "empty", "link", "fifo", "directory", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(begin(name));
  }

  // A move from another file system is committed on the destination before its source goes.
  testing_support::TempDir elsewhere;
  writeFile(elsewhere.pathOf("b"), std::string(70000, 'b'));
  const FileDescriptor elsewhereDirectory = openDirectory(elsewhere.path());
  EXPECT_FALSE(platform::beginCopyAhead(elsewhereDirectory.get(), "b", destination.get(), target,
                                        CopyPurpose::Move));
  // The same source and target as above with only the purpose changed. The result is dropped at
  // the end of the statement, so the directory must still be empty below.
  EXPECT_TRUE(platform::beginCopyAhead(elsewhereDirectory.get(), "b", destination.get(), target,
                                       CopyPurpose::Copy));
  EXPECT_THAT(namesIn(mount->pathOf("dst")), IsEmpty());
}

}  // namespace
