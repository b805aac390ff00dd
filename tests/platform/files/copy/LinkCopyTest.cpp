/*
 * Shows how the purpose given to copyFile decides what becomes of a symbolic link: Copy reads
 * through it, Move makes the link again. The fixture builds a fresh set of links and names for
 * each test, its copy helper runs one copy, and linkTarget reads the result without following it.
 * A Move here does not remove its source.
 */
#include "platform/files/copy/LinkCopy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using platform::CopyPurpose;
using testing::ElementsAre;
using testing_support::TempDir;
using testing_support::Text;

// Gives the target as it is stored, without asking whether it exists. A regular file and a missing
// name both give "(no link)", because the error code overload does not throw.
Text linkTarget(const Text& path) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(path, error);
  return error ? "(no link)" : target.string();
}

// "dst" is another directory; "file" a file, "link" a link to it, "dangling" a link to
// nothing, "a" and "b" two names of one file.
class LinksAndNames : public testing::Test {
 protected:
  // Uses EXPECT because googletest's ASSERT macros cannot be used in a constructor.
  LinksAndNames() {
    dir.createDir("dst");
    dir.createFile("file", "the target's content");
    EXPECT_EQ(::symlink("file", dir.pathOf("link").c_str()), 0);
    EXPECT_EQ(::symlink("nowhere/at all", dir.pathOf("dangling").c_str()), 0);
    dir.createFile("a", "one file, two names");
    EXPECT_EQ(::link(dir.pathOf("a").c_str(), dir.pathOf("b").c_str()), 0);
  }
  void copy(const Text& name, const Text& to, CopyPurpose purpose) {
    platform::PosixFileServices().copyFile(dir.pathOf(name), dir.pathOf(to), nullptr, purpose);
  }

  TempDir dir;
};

TEST_F(LinksAndNames, ACopyFollowsTheLinkAndFailsOnADanglingOne) {
  copy("link", "dst/link", CopyPurpose::Copy);
  EXPECT_EQ(linkTarget(dir.pathOf("dst/link")), "(no link)");
  EXPECT_EQ(dir.read("dst/link"), "the target's content");
  EXPECT_THROW(copy("dangling", "dst/dangling", CopyPurpose::Copy), platform::Failure);
  // The failed copy must not leave its own name or a temporary one beside "link".
  EXPECT_THAT(dir.list("dst"), ElementsAre("link"));
}

TEST_F(LinksAndNames, AMoveCopiesTheLinkItselfDanglingOrNotAndReplacesAStandingFile) {
  dir.createFile("dst/link", "standing");
  copy("link", "dst/link", CopyPurpose::Move);
  copy("dangling", "dst/dangling", CopyPurpose::Move);
  // The relative target is kept as text. Seen from "dst", "file" names nothing, so following the
  // link here would fail.
  EXPECT_EQ(linkTarget(dir.pathOf("dst/link")), "file");
  EXPECT_EQ(linkTarget(dir.pathOf("dst/dangling")), "nowhere/at all");
  EXPECT_EQ(linkTarget(dir.pathOf("link")), "file") << "the source goes only with its delete";
  EXPECT_THAT(dir.list("dst"), ElementsAre("dangling", "link"));
}

TEST_F(LinksAndNames, AMoveOfALinkOntoItselfOrADirectoryFailsAndLeavesNothing) {
  EXPECT_THROW(copy("link", "link", CopyPurpose::Move), platform::Failure);
  // A directory as destination is refused; the link is not put inside it, as the empty listing
  // below shows.
  EXPECT_THROW(copy("link", "dst", CopyPurpose::Move), platform::Failure);
  EXPECT_EQ(linkTarget(dir.pathOf("link")), "file");
  EXPECT_THAT(dir.list(), ElementsAre("a", "b", "dangling", "dst", "file", "link"));
  EXPECT_THAT(dir.list("dst"), testing::IsEmpty());
}

TEST_F(LinksAndNames, EachNameOfAHardLinkedFileMovesAsAFileOfItsOwn) {
  copy("a", "dst/a", CopyPurpose::Move);
  copy("b", "dst/b", CopyPurpose::Move);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(dir.pathOf("dst/a").c_str(), &a), 0);
  ASSERT_EQ(::stat(dir.pathOf("dst/b").c_str(), &b), 0);
  // The sources share one inode, so two different ones here show that the hard link was not
  // carried over.
  EXPECT_NE(a.st_ino, b.st_ino);
  EXPECT_EQ(dir.read("dst/a"), "one file, two names");
  EXPECT_EQ(dir.read("dst/b"), "one file, two names");
}

}  // namespace
