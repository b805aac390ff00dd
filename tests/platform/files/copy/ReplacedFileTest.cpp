/*
 * Checks what happens to a file or link that a copy replaces: it goes to the trash with a record
 * if its content or target differs, and is simply replaced if they are equal. The fixture points
 * XDG_DATA_HOME into the temporary directory, so the trash is found under "data/Trash" there.
 * Tests put a file of one name in "src" and "dst", copy it across and then read the trash through
 * the support helpers. The last test checks the escaping of paths alone.
 */
#include "platform/files/copy/ReplacedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "platform/files/Trash.h"
#include "support/TempDir.h"
#include "support/TrashContents.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::TempDir;
using testing_support::Text;
using testing_support::TrashEntry;

// A copy's destination with the user's data directory beside it, on the same file system, so
// that the home trash is the one that keeps what copies replace.
class ReplacedFile : public testing::Test {
 protected:
  // The environment belongs to the whole process, so the old value is copied into a string before
  // setenv replaces it, and TearDown puts it back. An empty value and a missing one are both kept
  // as the empty string, and TearDown unsets the variable for either.
  void SetUp() override {
    const char* previous = std::getenv("XDG_DATA_HOME");
    if (previous) previousDataHome = previous;
    ::setenv("XDG_DATA_HOME", dir.createDir("data").c_str(), 1);
    dir.createDir("src");
    dir.createDir("dst");
  }
  void TearDown() override {
    if (previousDataHome.empty())
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", previousDataHome.c_str(), 1);
  }

  Text trash() const { return dir.pathOf("data/Trash"); }
  void copy(const Text& name, platform::CopyPurpose purpose = platform::CopyPurpose::Copy) {
    files.copyFile(dir.pathOf("src/" + name), dir.pathOf("dst/" + name), nullptr, purpose);
  }

  TempDir dir;
  std::string previousDataHome;
  // Built with the fixture, before SetUp sets XDG_DATA_HOME, so the tests count on the trash being
  // looked up no earlier than the copy.
  platform::PosixFileServices files;
};

// With a null buffer realpath allocates the result, which has to be freed here; free accepts null.
// If the path cannot be resolved it is returned as given. Tests resolve only the directory and
// append the name, since the temporary directory may itself lie behind a link.
std::string realPathOf(const Text& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string result = real ? real : path;
  std::free(real);
  return result;
}

// Uses lstat, so a link is described itself and not its target.
mode_t modeOf(const Text& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(ReplacedFile, OtherContentGoesToTheTrashWithARecordTheDesktopRestoresFrom) {
  // Names a record must escape: a space, a percent sign, a newline and bytes that are not UTF-8.
  const Text names[] = {"report.txt", "50% off #1 [draft].odt", "line\nbreak", "caf\xe9"};
  // Each round ends by restoring its entry and finding the trash empty, which is why the next one
  // can expect exactly one entry.
  for (const Text& name : names) {
    SCOPED_TRACE(name);
    dir.createFile("dst/" + name, "the only copy of last week's work");
    ASSERT_EQ(::chmod(dir.pathOf("dst/" + name).c_str(), 0640), 0);
    dir.createFile("src/" + name, "this week's");
    // Taken before the copy, as the lower bound for the date in the record.
    const std::time_t before = std::time(nullptr);

    copy(name);

    EXPECT_EQ(dir.read("dst/" + name), "this week's");
    const std::vector<TrashEntry> entries = testing_support::trashEntriesIn(trash());
    ASSERT_EQ(entries.size(), 1u);
    const TrashEntry& entry = entries[0];
    EXPECT_TRUE(entry.wellFormed);
    EXPECT_TRUE(entry.present);
    EXPECT_EQ(entry.path, realPathOf(dir.pathOf("dst")) + "/" + name);
    char earliest[32];
    struct tm local {};
    ::localtime_r(&before, &local);
    std::strftime(earliest, sizeof earliest, "%Y-%m-%dT%H:%M:%S", &local);
    // Dates in this fixed-width form sort as text in the order of time. The two may be equal, as
    // both are cut to whole seconds.
    EXPECT_GE(entry.deletionDate, earliest) << "the date is the local time of the replace";
    EXPECT_EQ(modeOf(trash() + "/files/" + entry.name), 0640u) << "the file went as it was";

    // The new file is removed first, so that the old one can return to its name.
    ASSERT_EQ(::unlink(dir.pathOf("dst/" + name).c_str()), 0);
    ASSERT_TRUE(testing_support::restoreFromTrash(trash(), entry));
    EXPECT_EQ(dir.read("dst/" + name), "the only copy of last week's work");
    EXPECT_THAT(testing_support::trashedNamesIn(trash()), IsEmpty());
  }
}

TEST_F(ReplacedFile, OnlyAFileWithOtherBytesGoesToTheTrash) {
  struct Case {
    const char* name;
    std::string standing;
    std::string source;
    bool trashed;
  };
  // At 3 MiB, the case that differs only in its last byte has equal sizes and a long equal start,
  // so neither the sizes nor the first bytes tell the two files apart.
  const std::string block(3 << 20, 'b');
  const Case cases[] = {
      {"identical", block, block, false},
      {"empty and identical", "", "", false},
      {"same size, last byte differs", block + "x", block + "y", true},
      {"source longer", block, block + "z", true},
      {"source shorter", block + "z", block, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.createFile("dst/" + Text(c.name), c.standing);
    dir.createFile("src/" + Text(c.name), c.source);
    copy(c.name);
    EXPECT_EQ(dir.read("dst/" + Text(c.name)), c.source);
    const std::vector<TrashEntry> entries = testing_support::trashEntriesIn(trash());
    if (c.trashed) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(testing_support::readFile(trash() + "/files/" + entries[0].name), c.standing);
    } else {
      EXPECT_THAT(entries, IsEmpty());
      EXPECT_THAT(testing_support::trashedNamesIn(trash()), IsEmpty());
    }
    // Gives each case a trash that does not exist yet. Where nothing was trashed and there is
    // none, remove_all just returns 0.
    std::filesystem::remove_all(trash());
  }
}

TEST_F(ReplacedFile, EachReplaceOfOneNameKeepsItsOwnEntry) {
  for (const char* version : {"first", "second", "third"}) {
    // Writes the version over the "latest" left by the previous round, so "latest" itself is never
    // replaced by a copy and only three entries arise.
    dir.createFile("dst/notes", version);
    dir.createFile("src/notes", "latest");
    copy("notes");
  }
  EXPECT_THAT(testing_support::trashedNamesIn(trash()), ElementsAre("notes", "notes.2", "notes.3"));
  const std::vector<TrashEntry> entries = testing_support::trashEntriesIn(trash());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(testing_support::readFile(trash() + "/files/notes"), "first");
  EXPECT_EQ(testing_support::readFile(trash() + "/files/notes.2"), "second");
  EXPECT_EQ(testing_support::readFile(trash() + "/files/notes.3"), "third");
  // The number is added only to the name in the trash; every record still points to the same
  // original path.
  for (const TrashEntry& entry : entries) EXPECT_EQ(entry.path, entries[0].path);
}

TEST_F(ReplacedFile, ANameTooLongForItsRecordIsShortenedOnACharacterBoundary) {
  // Two-byte letters up to the longest name the file system takes, too long with ".trashinfo".
  const long longest = ::pathconf(dir.pathOf("dst").c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  // With a limit of 255 bytes the loop stops at 254, which is 127 letters. The ten bytes of
  // ".trashinfo" would make that 264.
  Text name;
  while (static_cast<long>(name.size()) + 2 <= longest) name += "\xc3\xa9";
  dir.createFile("dst/" + name, "old");
  dir.createFile("src/" + name, "new");
  copy(name);
  const std::vector<TrashEntry> entries = testing_support::trashEntriesIn(trash());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].wellFormed && entries[0].present);
  EXPECT_EQ(entries[0].path, realPathOf(dir.pathOf("dst")) + "/" + name)
      << "the record keeps it all";
  // Each letter takes two bytes, so an odd length would mean a cut through one.
  EXPECT_EQ(entries[0].name.size() % 2, 0u) << "no letter cut in half";
  EXPECT_EQ(testing_support::readFile(trash() + "/files/" + entries[0].name), "old");
}

TEST_F(ReplacedFile, AMovedLinkReplacesALinkWithAnotherTargetOnlyThroughTheTrash) {
  ASSERT_EQ(::symlink("same", dir.pathOf("src/same").c_str()), 0);
  ASSERT_EQ(::symlink("same", dir.pathOf("dst/same").c_str()), 0);
  ASSERT_EQ(::symlink("new target", dir.pathOf("src/other").c_str()), 0);
  ASSERT_EQ(::symlink("old target", dir.pathOf("dst/other").c_str()), 0);

  copy("same", platform::CopyPurpose::Move);
  copy("other", platform::CopyPurpose::Move);

  // "same" is missing because both links held the same target text, although neither target
  // exists.
  EXPECT_THAT(testing_support::trashedNamesIn(trash()), ElementsAre("other"));
  char target[64] = {};
  // readlink adds no terminating zero. The zeroed array and the size reduced by one make sure that
  // there is one.
  ASSERT_GT(::readlink((trash() + "/files/other").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "old target");
}

// Escaping goes byte by byte with uppercase hex digits: the two-byte letter becomes %C3%A9 and the
// newline %0A. The percent sign is escaped too, so "50%" becomes "50%25" and cannot be read back
// as the start of an escape.
TEST(TrashInfoPath, EscapesAllButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(platform::trashInfoPathText("/home/ann/a-b_c.d~"), "/home/ann/a-b_c.d~");
  EXPECT_EQ(platform::trashInfoPathText("/x/50% off #1"), "/x/50%25%20off%20%231");
  EXPECT_EQ(platform::trashInfoPathText("caf\xc3\xa9\n"), "caf%C3%A9%0A");
}

}  // namespace
