/*
 * Checks which attributes of a source reach its copy: mode, owner, group, times, extended
 * attributes and ACL. keptMode is tested alone as a table, while the other tests run
 * PosixFileServices::copyFile on real files and read the results back through the small helpers. A
 * plain copy and a move are set against each other, since they differ in whose file the result is
 * and so in the setuid and setgid bits. The last suite copies onto file systems that can hold
 * little of this and asks only for the content. Tests skip themselves where root, attribute
 * support or a mount is lacking.
 */
#include "platform/files/copy/CopyAttributes.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/files/PosixFileServices.h"
#include "support/ImageMount.h"
#include "support/TempDir.h"

namespace {

using platform::CopyPurpose;
using testing_support::TempDir;
using testing_support::Text;

struct stat lstatOf(const Text& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Any failure gives "(none)", also a value longer than the 256 bytes of the buffer. The value
// carries no terminator, so its length comes from getxattr.
std::string attributeOf(const Text& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<size_t>(size));
}

std::string aclOf(const Text& path) {
  const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return "(none)";
  // The text is allocated by the library, so it is copied into the string before both it and the
  // ACL are freed.
  char* text = ::acl_to_text(acl, nullptr);
  std::string result = text ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

void setTimes(const Text& path) {
  // Access time first, modification time second. The odd nanoseconds show up a copy that keeps
  // only seconds or microseconds.
  const struct timespec times[2] = {{1000000000, 123456789}, {946684800, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a copy keeps, as a table of the source's owner and mode against the copy's: the
// permission bits always, setuid and setgid only with the owner and group kept.
TEST(CopyAttributes, KeptModeDropsSetuidAndSetgidUnlessOwnerAndGroupAreKept) {
  struct Case {
    uid_t sourceOwner;
    gid_t sourceGroup;
    mode_t sourceMode;
    uid_t copyOwner;
    gid_t copyGroup;
    mode_t kept;
  };
  // 06755 is setuid 04000 and setgid 02000 on top of 0755. Copied from 1000:1000 to 1000:0 it
  // becomes 0755, as one differing id drops both bits; the sticky bit of 01777 stays even when
  // both ids differ.
  const Case cases[] = {
      {1000, 1000, 06755, 0, 0, 0755},    {1000, 1000, 06755, 1000, 1000, 06755},
      {1000, 1000, 06755, 1000, 0, 0755}, {1000, 1000, 06755, 0, 1000, 0755},
      {1000, 1000, 01777, 0, 0, 01777},   {0, 0, 04711, 0, 0, 04711},
      {1000, 50, 02750, 1000, 50, 02750}, {1000, 1000, 0600, 0, 0, 0600},
  };
  for (const Case& c : cases) {
    struct stat source {};
    source.st_uid = c.sourceOwner;
    source.st_gid = c.sourceGroup;
    // The source mode carries the file type, but the expected value is the permission bits alone.
    source.st_mode = S_IFREG | c.sourceMode;
    EXPECT_EQ(platform::keptMode(source, c.copyOwner, c.copyGroup), c.kept)
        << std::oct << c.sourceMode << " of " << std::dec << c.sourceOwner << " copied by "
        << c.copyOwner;
  }
}

TEST(CopyAttributes, ExtendedAttributesAclModeAndTimesAreKept) {
  TempDir dir;
  const Text source = dir.createFile("source", "content");
  ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
  if (::setxattr(source.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on the temporary directory's file system";
  // The mask becomes r, the union of the group's r and nobody's r. As the mode's group bits show
  // the mask, the mode is still 0640, which is checked below.
  ASSERT_EQ(std::system(("setfacl -m u:nobody:r " + source).c_str()), 0);
  setTimes(source);
  for (const CopyPurpose purpose : {CopyPurpose::Copy, CopyPurpose::Move}) {
    const Text copy = dir.pathOf(purpose == CopyPurpose::Copy ? "copy" : "moved");
    // Reading the source may move its access time on; the copy keeps it as the copy found it.
    const struct timespec accessed = lstatOf(source).st_atim;
    // The purpose changes only what is kept: the source stays in place after a move's copy too,
    // and its ACL is read again below.
    platform::PosixFileServices().copyFile(source, copy, nullptr, purpose);
    EXPECT_EQ(attributeOf(copy, "user.note"), "kept");
    EXPECT_EQ(aclOf(copy), aclOf(source));
    // Needed beside the comparison above, which would also hold if neither ACL could be read.
    EXPECT_THAT(aclOf(copy), testing::HasSubstr("user:nobody:r--"));
    EXPECT_EQ(lstatOf(copy).st_mode & 07777, 0640u);
    EXPECT_EQ(lstatOf(copy).st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(lstatOf(copy).st_atim.tv_sec, accessed.tv_sec);
    EXPECT_EQ(lstatOf(copy).st_atim.tv_nsec, accessed.tv_nsec);
  }
}

// Root copies and moves a setuid, setgid program that another user owns.
TEST(CopyAttributes, ACopyBelongsToTheCopierAndAMoveKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  const Text source = dir.createFile("program", "#!/bin/sh\n");
  ASSERT_EQ(::chown(source.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Has to follow the chown, because Linux clears setuid and setgid on an executable whose owner
  // changes.
  ASSERT_EQ(::chmod(source.c_str(), 06755), 0);
  platform::PosixFileServices files;

  files.copyFile(source, dir.pathOf("copied"));
  EXPECT_EQ(lstatOf(dir.pathOf("copied")).st_uid, 0u);
  EXPECT_EQ(lstatOf(dir.pathOf("copied")).st_gid, ::getegid());
  EXPECT_EQ(lstatOf(dir.pathOf("copied")).st_mode & 07777, 0755u) << "no setuid-root program";

  files.copyFile(source, dir.pathOf("moved"), nullptr, CopyPurpose::Move);
  EXPECT_EQ(lstatOf(dir.pathOf("moved")).st_uid, nobody->pw_uid);
  EXPECT_EQ(lstatOf(dir.pathOf("moved")).st_gid, nobody->pw_gid);
  EXPECT_EQ(lstatOf(dir.pathOf("moved")).st_mode & 07777, 06755u);
}

// FAT and exFAT through FUSE hold no owner, no mode bits to speak of, no extended attributes
// and no ACLs: the copy and the move still land whole.
class AttributesOnMountedFileSystem : public testing::TestWithParam<const char*> {};

TEST_P(AttributesOnMountedFileSystem, WhatCannotBeHeldNeverFailsTheCopy) {
  std::string whyNot;
  const auto mount = testing_support::ImageMount::make(GetParam(), whyNot);
  if (!mount) GTEST_SKIP() << whyNot;
  TempDir dir;
  const Text source = dir.createFile("source", "the content");
  ASSERT_EQ(::chmod(source.c_str(), 06640), 0);
  ::setxattr(source.c_str(), "user.note", "kept", 4, 0);
  // Neither the exit status nor the error text matters: the source gets whatever attributes its
  // file system takes, and the copy must succeed with any of them.
  std::system(("setfacl -m u:nobody:r " + source + " 2>/dev/null").c_str());
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody) {
      ASSERT_EQ(::chown(source.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  }
  setTimes(source);
  platform::PosixFileServices files;
  // An exception from either call fails the test, which is how a refused attribute would show.
  files.copyFile(source, mount->pathOf("copied"));
  files.copyFile(source, mount->pathOf("moved"), nullptr, CopyPurpose::Move);
  EXPECT_EQ(testing_support::readFile(mount->pathOf("copied")), "the content");
  EXPECT_EQ(testing_support::readFile(mount->pathOf("moved")), "the content");
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttributesOnMountedFileSystem,
                         testing::Values("fusefat", "exfat-fuse"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "exfat-fuse" becomes "exfat_fuse".
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
