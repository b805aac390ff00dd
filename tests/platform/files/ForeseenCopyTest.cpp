// A transfer told the copy that comes next begins it while the copy before it waits for the
// disk; nothing of it may show before its turn, and its turn must find what it would have
// found without it.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/ImageMount.h"
#include "support/RecordedProgress.h"
#include "support/TempDir.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::Report;
using testing_support::Text;
using testing_support::writeFile;

// Whether this process holds the file open: how a copy begun ahead shows from outside.
bool heldOpen(const Text& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

// Files a (30,000 bytes) and b (70,000) in "src" on an ext4 image, and an empty "dst" there.
class ForeseenCopy : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    mount = testing_support::ImageMount::make("ext4", whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    std::filesystem::create_directory(mount->pathOf("src"));
    std::filesystem::create_directory(mount->pathOf("dst"));
    writeFile(src("a"), std::string(30000, 'a'));
    writeFile(src("b"), std::string(70000, 'b'));
    files.beginTransfer();
  }

  Text src(const Text& name) const { return mount->pathOf("src/" + name); }
  Text dst(const Text& name) const { return mount->pathOf("dst/" + name); }

  std::unique_ptr<testing_support::ImageMount> mount;
  platform::PosixFileServices files;
};

TEST_F(ForeseenCopy, IsBegunDuringTheCopyBeforeItNamedOnlyInItsTurnAndToldToItsOwnProgress) {
  files.foreseeNextCopy(src("b"), dst("b"));
  testing_support::RecordedProgress first, second;
  const platform::FileStamp a =
      files.copyFile(src("a"), dst("a"), &first, platform::CopyPurpose::Move);
  ASSERT_TRUE(heldOpen(src("b"))) << "b was begun ahead";
  EXPECT_THAT(namesIn(mount->pathOf("dst")), ElementsAre("a"));
  files.deleteCopiedFile(src("a"), a);
  files.moveFile(src("b"), dst("b"), &second);
  files.commitTransfer();

  EXPECT_THAT(namesIn(mount->pathOf("dst")), ElementsAre("a", "b"));
  EXPECT_THAT(namesIn(mount->pathOf("src")), testing::IsEmpty());
  EXPECT_EQ(readFile(dst("b")), std::string(70000, 'b'));
  EXPECT_THAT(first.told, Each(Report(30000, 30000)));
  EXPECT_THAT(second.told, ElementsAre(Report(70000, 70000)));
}

// The move of a fails at its delete: a newer a was saved meanwhile. Nothing of b may show.
TEST_F(ForeseenCopy, LeavesNoTraceWhereTheStepBeforeItFails) {
  files.foreseeNextCopy(src("b"), dst("b"));
  const platform::FileStamp a =
      files.copyFile(src("a"), dst("a"), nullptr, platform::CopyPurpose::Move);
  ASSERT_TRUE(heldOpen(src("b")));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeFile(src("a"), "saved meanwhile");
  EXPECT_THROW(files.deleteCopiedFile(src("a"), a), platform::Failure);
  files.commitTransfer();

  EXPECT_FALSE(heldOpen(src("b")));
  EXPECT_THAT(namesIn(mount->pathOf("dst")), ElementsAre("a"));
  EXPECT_THAT(namesIn(mount->pathOf("src")), ElementsAre("a", "b"));
  EXPECT_EQ(readFile(src("b")), std::string(70000, 'b'));
}

TEST_F(ForeseenCopy, ChangedBeforeItsTurnIsMovedAsItThenStands) {
  files.foreseeNextCopy(src("b"), dst("b"));
  files.moveFile(src("a"), dst("a"));
  ASSERT_TRUE(heldOpen(src("b")));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeFile(src("b"), std::string(70000, 'n'));
  files.moveFile(src("b"), dst("b"));
  files.commitTransfer();

  EXPECT_EQ(readFile(dst("b")), std::string(70000, 'n'));
  EXPECT_THAT(namesIn(mount->pathOf("src")), testing::IsEmpty());
}

}  // namespace
