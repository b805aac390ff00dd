/*
 * Checks openEntryPath by the directory it really opens, compared by device and inode, and by the
 * entry name it splits off. Each case says which lists show which directories and which identity
 * they read there. SetUp builds the tree, the test body records the case's lists before it opens
 * the path, and TearDown drops those records again, because they are kept outside the fixture.
 */
#include "platform/files/EntryPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "platform/Failure.h"
#include "platform/files/ShownDirectories.h"
#include "support/TempDir.h"

namespace {

using platform::DirectoryIdentity;
using platform::Text;
using testing_support::TempDir;

// stat follows links, so a path that ends in a link gives the identity of what it leads to. A
// failed call is reported, yet the zeroed identity is still returned.
DirectoryIdentity identityOf(const Text& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

DirectoryIdentity identityOf(int directory) {
  struct stat status {};
  EXPECT_EQ(::fstat(directory, &status), 0);
  return {status.st_dev, status.st_ino};
}

// What two lists show, each a directory under the temporary one ("" for itself) and the
// directory whose identity it recorded; "elsewhere" stands for another directory that took
// the shown one's path after the list read it.
struct Shown {
  Text path;
  Text read;
};

struct Case {
  const char* name;
  std::vector<Shown> shown;
  Text path;                   // below the temporary directory
  std::optional<Text> opened;  // the directory the entry lies in, none when it must fail
  Text entryName;
};

// In DeepestShownDecides the temporary directory matches its record, but "sub" was recorded with
// the identity of "elsewhere". The path sub/f lies below both, and the mismatch at "sub" makes it
// fail.
const Case kCases[] = {
    {"NotShownOpensItsOwnDirectory", {}, "sub/f", "sub", "f"},
    {"ShownAsRead", {{"sub", "sub"}}, "sub/f", "sub", "f"},
    {"ShownButReplaced", {{"sub", "elsewhere"}}, "sub/f", std::nullopt, ""},
    {"TwoListsDisagree", {{"sub", "sub"}, {"sub", "elsewhere"}}, "sub/f", std::nullopt, ""},
    {"DeepestShownDecides", {{"", ""}, {"sub", "elsewhere"}}, "sub/f", std::nullopt, ""},
    {"StepsBelowShownWalkedFromIt", {{"", ""}}, "sub/inner/f", "sub/inner", "f"},
    {"StepThatIsTheUsersOwnLinkFollowed", {{"", ""}}, "link/f", "sub", "f"},
    {"ClosingSeparators", {{"sub", "sub"}}, "sub//f", "sub", "f"},
    {"EndsInASeparator", {{"sub", "sub"}}, "sub/inner/", std::nullopt, ""},
};

class EntryPathOpening : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir.createDir("sub");
    dir.createDir("sub/inner");
    dir.createDir("elsewhere");
    // The target is relative, so it resolves beside the link wherever the temporary directory
    // lies.
    ASSERT_EQ(::symlink("sub", dir.pathOf("link").c_str()), 0);
  }
  void TearDown() override {
    // The element's address is the key it was recorded under, so this must walk the same vector as
    // the test body.
    for (const Shown& shown : GetParam().shown) platform::forgetShownDirectory(&shown);
  }

  Text under(const Text& relative) const {
    return relative.empty() ? dir.path() : dir.pathOf(relative);
  }

  TempDir dir;
};

TEST_P(EntryPathOpening, OpensTheDirectoryMeantOrFails) {
  const Case& c = GetParam();
  for (const Shown& shown : c.shown)
    platform::recordShownDirectory(&shown, under(shown.path), identityOf(under(shown.read)));
  const Text path = dir.pathOf(c.path);
  if (!c.opened) {
    EXPECT_THROW(platform::openEntryPath(path.c_str(), "Test"), platform::Failure);
    return;
  }
  const platform::EntryPath entry = platform::openEntryPath(path.c_str(), "Test");
  EXPECT_EQ(identityOf(entry.directory.get()), identityOf(under(*c.opened)));
  EXPECT_EQ(entry.name, c.entryName);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryPathOpening, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
