// ACLs never widen who may read a copy: a file whose ACL keeps its group out, moved where no
// ACL can be held (bindfs without extended attributes), and a file without an ACL moved into
// a drop box whose default ACL lets another user read. The other user is nobody, of the
// group nogroup, and tries to read the copy.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>

#include "faults/Faults.h"
#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using filesystems::Text;
using testing::HasSubstr;

// Whether nobody, in its own process, can open the file for reading.
bool nobodyReads(const Text& path) {
  std::string whyNot;
  const std::optional<bool> read = faults::asNobody(
      [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      },
      whyNot);
  EXPECT_TRUE(read.has_value()) << whyNot;
  return read.value_or(true);
}

bool hasAcl(const Text& path) {
  return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

void setAcl(const Text& path, const std::string& entries, const char* option = "-m") {
  ASSERT_TRUE(filesystems::runCommand({"setfacl", option, entries, path})) << entries;
}

class AccessControl : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root, so no second user";
    ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
    from = work.createDir("from");
    secret = work.createFile("from/secret", "not for the group");
    ASSERT_EQ(::chown(secret.c_str(), 0, faults::nobodyGid()), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    if (!filesystems::runCommand({"setfacl", "-m", "u:daemon:r", secret}))
      GTEST_SKIP() << "the temporary directory holds no ACLs";
  }

  bool move(const Text& source, const Text& destination) {
    try {
      files.deleteCopiedFile(
          source, files.copyFile(source, destination, nullptr, platform::CopyPurpose::Move));
      return true;
    } catch (const platform::Failure& failure) {
      ADD_FAILURE() << failure.what();
      return false;
    }
  }

  testing_support::TempDir work;
  Text from, secret;
  struct stat status {};
  platform::PosixFileServices files;
};

// group::--- with a named user that may read, so the mask, which the mode shows as the group
// bits, is r--. Where no ACL is held the copy's group bits come from group::, and one trace line
// says the ACL was not kept.
TEST_F(AccessControl, WhereNoAclIsHeldTheGroupKeepsOnlyWhatTheAclGaveIt) {
  setAcl(secret, "u::rw,u:daemon:r,g::-,m::r,o::-");
  ASSERT_EQ(::lstat(secret.c_str(), &status), 0);
  ASSERT_EQ(status.st_mode & 0777, 0640u) << "the mode shows the mask as the group bits";
  ASSERT_FALSE(nobodyReads(secret)) << "the ACL keeps the group out of the source";
  const Text under = work.createDir("under"), view = work.createDir("view");
  std::string whyNot;
  const auto mounted = filesystems::BindfsView::mount(under, view, {"--xattr-none"}, whyNot);
  if (!mounted) GTEST_SKIP() << whyNot;

  testing::internal::CaptureStderr();
  ASSERT_TRUE(move(secret, view + "/secret"));
  const std::string trace = testing::internal::GetCapturedStderr();

  struct stat copy {};
  ASSERT_EQ(::lstat((under + "/secret").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_gid, faults::nobodyGid());
  EXPECT_EQ(copy.st_mode & 0777, 0600u);
  EXPECT_FALSE(nobodyReads(view + "/secret"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
  EXPECT_THAT(trace, HasSubstr("the access control list was not kept"));
}

// The drop box's default ACL lets nobody read what is made in it; a source without an ACL, with
// or without other extended attributes, gives a copy with none, as cp -p and mv do.
TEST_F(AccessControl, ACopyOfAFileWithoutAnAclInheritsNoneFromADropBox) {
  const Text dropBox = work.createDir("dropbox");
  setAcl(dropBox, "u:nobody:r", "-dm");
  const Text plain = work.createFile("from/plain", "private");
  const Text marked = work.createFile("from/marked", "private");
  ASSERT_EQ(::setxattr(marked.c_str(), "user.origin", "here", 4, 0), 0);
  for (const Text& source : {plain, marked}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    const Text copy = dropBox + source.substr(source.rfind('/'));
    ASSERT_TRUE(move(source, copy));
    EXPECT_FALSE(hasAcl(copy));
    ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_FALSE(nobodyReads(copy));
  }
  // A source with an ACL of its own keeps it, the default entries dropped.
  setAcl(secret, "u:nobody:r");
  ASSERT_TRUE(move(secret, dropBox + "/secret"));
  EXPECT_TRUE(nobodyReads(dropBox + "/secret"));
}

}  // namespace
