/*
 * Runs PosixFileServices and the lower rename functions on real directories and judges them by
 * what is left on disk as well as by whether the calls throw. The table-driven tests build a tree
 * from a Setup, join the paths in one of three ways, make one call and compare entriesOnDisk with
 * the expected map. Files built from a Setup start out holding their own names, so content shows
 * where an entry came from. Later fixtures mount file system images and skip when they cannot be
 * made; the last one cuts the mount to see which deletions lasted.
 */
#include "platform/files/PosixFileServices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "commands/SelectionPass.h"
#include "platform/Failure.h"
#include "platform/files/EntryPath.h"
#include "platform/files/FileRename.h"
#include "platform/files/ShownDirectories.h"
#include "support/ImageMount.h"
#include "support/TempDir.h"

namespace {

using platform::Text;
using testing_support::TempDir;

// How a case's path reaches the service: joined onto the directory, onto the directory
// written with a closing separator, or onto the root "/" with the directory in the name.
enum class Join { Plain, ClosingSeparator, Root };

Text fullPath(const TempDir& dir, Join join, const Text& name) {
  switch (join) {
    case Join::Plain:
      return commands::joinPath(dir.path(), name);
    case Join::ClosingSeparator:
      return commands::joinPath(dir.path() + "/", name);
    case Join::Root:
      // The leading separator is cut off because "/" is already the directory: for /tmp/x and "a"
      // the name joined on is tmp/x/a.
      return commands::joinPath("/", dir.path().substr(1) + "/" + name);
  }
  return {};
}

// Every entry below the directory: files with their content, directories and links marked.
std::map<Text, std::string> entriesOnDisk(const TempDir& dir) {
  std::map<Text, std::string> entries;
  const std::filesystem::path root(dir.path());
  // The iterator does not descend into links to directories, so what lies behind a link is listed
  // once, under its real directory.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const Text name = entry.path().lexically_relative(root).string();
    // Links are asked about first: is_directory follows a link, so a link to a directory would
    // otherwise be marked as a directory.
    if (entry.is_symlink())
      entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "<dir>";
    else
      entries[name] = testing_support::readFile(entry.path().string());
  }
  return entries;
}

struct Setup {
  std::vector<Text> files{};  // each holds its own name
  std::vector<Text> directories{};
  std::vector<std::pair<Text, Text>> links{};  // name, target
};

// Directories come first because files such as d/x lie inside them. The ASSERT leaves only this
// function when a link cannot be made; the calling test goes on.
void build(TempDir& dir, const Setup& setup) {
  for (const Text& directory : setup.directories) dir.createDir(directory);
  for (const Text& file : setup.files) testing_support::writeFile(dir.pathOf(file), file);
  for (const auto& [name, target] : setup.links)
    ASSERT_EQ(::symlink(target.c_str(), dir.pathOf(name).c_str()), 0);
}

// The length is given so that all three bytes are kept; without it the text would end at the NUL
// and be just "a". Code that passes such a name on as a C string would reach the file "a", which
// the cases below put there to catch it. It must stay above the tables that copy it.
const Text kNul("a\0b", 3);

struct DeleteCase {
  const char* name;
  Setup setup;
  Join join;
  Text target;
  bool succeeds;
  // The complete tree expected afterwards, in the form entriesOnDisk gives, so a stray or lost
  // entry fails the case too.
  std::map<Text, std::string> after;
};

// GoogleTest finds this by the argument's type, so it must stay in the type's namespace. Failures
// then name the case instead of dumping the struct.
void PrintTo(const DeleteCase& c, std::ostream* out) {
  *out << c.name;
}

const DeleteCase kDeleteCases[] = {
    {"PlainFile", {{"a", "b"}}, Join::Plain, "a", true, {{"b", "b"}}},
    {"NameNotUtf8", {{"caf\xe9", "cafe"}}, Join::Plain, "caf\xe9", true, {{"cafe", "cafe"}}},
    {"NameWithNewlineAndBlanks", {{" a\nb ", "a"}}, Join::Plain, " a\nb ", true, {{"a", "a"}}},
    {"DoubledSeparatorAfterTheDirectory", {{"a"}}, Join::ClosingSeparator, "a", true, {}},
    {"DoubledSeparatorAtTheRoot", {{"a", "b"}}, Join::Root, "a", true, {{"b", "b"}}},
    {"DirectoryIsRefused",
     {{"d/x"}, {"d"}},
     Join::Plain,
     "d",
     false,
     {{"d", "<dir>"}, {"d/x", "d/x"}}},
    {"EmptyDirectoryIsRefused", {{}, {"d"}}, Join::Plain, "d", false, {{"d", "<dir>"}}},
    {"LinkToADirectoryGoesAloneNotItsTarget",
     {{"d/x"}, {"d"}, {{"l", "d"}}},
     Join::Plain,
     "l",
     true,
     {{"d", "<dir>"}, {"d/x", "d/x"}}},
    {"MissingFileFails", {{"a"}}, Join::Plain, "b", false, {{"a", "a"}}},
    {"NulInTheNameFailsAndTouchesTheShorterName", {{"a"}}, Join::Plain, kNul, false, {{"a", "a"}}},
};

class PosixDeleteFile : public testing::TestWithParam<DeleteCase> {};

TEST_P(PosixDeleteFile, RemovesOnlyTheOneNonDirectoryEntryNamed) {
  const DeleteCase& c = GetParam();
  TempDir dir;
  build(dir, c.setup);
  platform::PosixFileServices files;
  // Built before the call under test, so a throw from the joining cannot pass for the refusal that
  // EXPECT_THROW waits for.
  const Text path = fullPath(dir, c.join, c.target);
  if (c.succeeds)
    EXPECT_NO_THROW(files.deleteFile(path));
  else
    EXPECT_THROW(files.deleteFile(path), platform::Failure);
  EXPECT_EQ(entriesOnDisk(dir), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixDeleteFile, testing::ValuesIn(kDeleteCases),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                           return info.param.name;
                         });

// Whether the process holds the directory open as a place to look names up in (O_PATH), as a
// hold does; the deletions' flush opens it otherwise, for a tenth of a second.
bool heldOpen(const Text& directory) {
  // The links here show where a directory is now, not the path it was opened by, so one renamed
  // while open is found under its new name.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor can be gone by the time its link is read; the error then leaves an empty path,
    // which is passed over like any other mismatch.
    if (std::filesystem::read_symlink(fd.path(), error) != directory) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string field;
    unsigned long flags = 0;
    // The kernel prints the flags in octal after the word "flags:", so the number has to be read
    // as octal for the O_PATH test to look at the right bit. A descriptor without that bit does
    // not end the search, since another may hold the same directory.
    while (info >> field)
      if (field == "flags:" && info >> std::oct >> flags) break;
    if (flags & O_PATH) return true;
  }
  return false;
}

// A hold keeps the directory it checked for one command only: once it goes, the descriptor
// is closed and the next command checks the path afresh, so a directory swapped between two
// commands is refused.
TEST(PosixDeleteFile, AHoldKeepsTheDirectoryCheckedOnlyUntilItGoes) {
  TempDir dir;
  build(dir, {{"sub/a", "sub/b", "sub/c", "other/b"}, {"sub", "other"}});
  // Its address is the key for the record, used again to forget it; the value plays no part.
  const int list = 0;
  struct stat status {};
  ASSERT_EQ(::stat(dir.pathOf("sub").c_str(), &status), 0);
  platform::recordShownDirectory(&list, dir.pathOf("sub"), {status.st_dev, status.st_ino});
  platform::PosixFileServices files;
  {
    const platform::DirectoryHold hold = files.holdDirectories();
    files.deleteFile(dir.pathOf("sub/a"));
    std::filesystem::rename(dir.pathOf("sub"), dir.pathOf("sub.away"));
    std::filesystem::rename(dir.pathOf("other"), dir.pathOf("sub"));
    // The path now leads to what was "other", but the hold still refers to the directory checked
    // first. So the b that goes is the one in sub.away, and the file from other/b stays at sub/b,
    // as the final map shows.
    files.deleteFile(dir.pathOf("sub/b"));
    // Asked for under the new name, because that is where the held directory now lies.
    EXPECT_TRUE(heldOpen(dir.pathOf("sub.away")));
  }
  EXPECT_FALSE(heldOpen(dir.pathOf("sub.away")));
  EXPECT_THROW(files.deleteFile(dir.pathOf("sub/c")), platform::Failure);
  // The key is the address of a local variable, so the record must go before the function returns
  // and that address can be reused.
  platform::forgetShownDirectory(&list);
  EXPECT_EQ(
      entriesOnDisk(dir),
      (std::map<Text, std::string>{
          {"sub", "<dir>"}, {"sub/b", "other/b"}, {"sub.away", "<dir>"}, {"sub.away/c", "sub/c"}}));
}

// Both names are joined onto the directory in the same way. In the map, {"b", "a"} means that the
// file built as "a" now lies at "b".
struct RenameCase {
  const char* name;
  Setup setup;
  Join join;
  Text oldName;
  Text newName;
  bool succeeds;
  std::map<Text, std::string> after;
};

void PrintTo(const RenameCase& c, std::ostream* out) {
  *out << c.name;
}

// NulInTheNewNameFails starts with "c" alone, so a new name cut at its NUL would be the free name
// "a". The rename would then succeed, and the file would show up as {"a", "c"}.
const RenameCase kRenameCases[] = {
    {"PlainFile", {{"a"}}, Join::Plain, "a", "b", true, {{"b", "a"}}},
    {"NamesNotUtf8", {{"caf\xe9"}}, Join::Plain, "caf\xe9", "n\xff", true, {{"n\xff", "caf\xe9"}}},
    {"NamesWithNewlinesAndBlanks",
     {{"a\nb"}},
     Join::Plain,
     "a\nb",
     " c\nd ",
     true,
     {{" c\nd ", "a\nb"}}},
    {"TakenNameFailsAndKeepsBothFiles",
     {{"a", "b"}},
     Join::Plain,
     "a",
     "b",
     false,
     {{"a", "a"}, {"b", "b"}}},
    {"NameTakenByALinkFails",
     {{"a", "t"}, {}, {{"b", "t"}}},
     Join::Plain,
     "a",
     "b",
     false,
     {{"a", "a"}, {"b", "-> t"}, {"t", "t"}}},
    {"NameTakenByADirectoryFails",
     {{"a"}, {"d"}},
     Join::Plain,
     "a",
     "d",
     false,
     {{"a", "a"}, {"d", "<dir>"}}},
    {"SameNameSucceedsAndChangesNothing", {{"a"}}, Join::Plain, "a", "a", true, {{"a", "a"}}},
    {"SeparatorInTheNewNameMovesTheFile",
     {{"a"}, {"sub"}},
     Join::Plain,
     "a",
     "sub/b",
     true,
     {{"sub", "<dir>"}, {"sub/b", "a"}}},
    {"DoubledSeparatorAtTheRoot", {{"a"}}, Join::Root, "a", "b", true, {{"b", "a"}}},
    {"MissingFileFails", {{"a"}}, Join::Plain, "b", "c", false, {{"a", "a"}}},
    {"NulInTheOldNameFails", {{"a"}}, Join::Plain, kNul, "c", false, {{"a", "a"}}},
    {"NulInTheNewNameFails", {{"c"}}, Join::Plain, "c", kNul, false, {{"c", "c"}}},
};

class PosixRenameFile : public testing::TestWithParam<RenameCase> {};

TEST_P(PosixRenameFile, MovesTheFileToTheNewPathAndNeverReplacesOne) {
  const RenameCase& c = GetParam();
  TempDir dir;
  build(dir, c.setup);
  platform::PosixFileServices files;
  const Text oldPath = fullPath(dir, c.join, c.oldName);
  const Text newPath = fullPath(dir, c.join, c.newName);
  if (c.succeeds)
    EXPECT_NO_THROW(files.renameFile(oldPath, newPath));
  else
    EXPECT_THROW(files.renameFile(oldPath, newPath), platform::Failure);
  // Compared after failures as well: a refused rename must leave both the old entry and the one
  // that holds the new name.
  EXPECT_EQ(entriesOnDisk(dir), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixRenameFile, testing::ValuesIn(kRenameCases),
                         [](const testing::TestParamInfo<RenameCase>& info) {
                           return info.param.name;
                         });

TEST(PosixRenameFile, TwoSpellingsOfOnePathNameTheSameFile) {
  TempDir dir;
  build(dir, {{"a"}});
  platform::PosixFileServices files;
  // The two texts differ but lead to one file, so comparing the strings alone would take the new
  // name for one held by another file.
  EXPECT_NO_THROW(files.renameFile(dir.pathOf("a"), dir.path() + "//a"));
  EXPECT_EQ(entriesOnDisk(dir), (std::map<Text, std::string>{{"a", "a"}}));
}

// The fallback for file systems that refuse RENAME_NOREPLACE, run here on one that does not.
const RenameCase kLinkingCases[] = {
    {"PlainFile", {{"a"}}, Join::Plain, "a", "b", true, {{"b", "a"}}},
    {"NamesNotUtf8", {{"caf\xe9"}}, Join::Plain, "caf\xe9", "n\xff", true, {{"n\xff", "caf\xe9"}}},
    {"TakenNameFailsAndKeepsBothFiles",
     {{"a", "b"}},
     Join::Plain,
     "a",
     "b",
     false,
     {{"a", "a"}, {"b", "b"}}},
    {"NameTakenByALinkFails",
     {{"a", "t"}, {}, {{"b", "t"}}},
     Join::Plain,
     "a",
     "b",
     false,
     {{"a", "a"}, {"b", "-> t"}, {"t", "t"}}},
    {"DirectoryIsRefused", {{}, {"d"}}, Join::Plain, "d", "e", false, {{"d", "<dir>"}}},
    {"SeparatorInTheNewNameMovesTheFile",
     {{"a"}, {"sub"}},
     Join::Plain,
     "a",
     "sub/b",
     true,
     {{"sub", "<dir>"}, {"sub/b", "a"}}},
    {"DoubledSeparatorAtTheRoot", {{"a"}}, Join::Root, "a", "b", true, {{"b", "a"}}},
    {"MissingFileFails", {{"a"}}, Join::Plain, "b", "c", false, {{"a", "a"}}},
};

// Each way that a file system refusing the ways before it leaves, run here on one that
// would take them all.
using RenameWay = void (*)(int, const char*, int, const char*);

struct WayCase {
  const char* name;
  RenameWay way;
};

// Every way is run with every case: two ways and eight cases make sixteen tests.
class LowerRenameWays : public testing::TestWithParam<std::tuple<WayCase, RenameCase>> {};

TEST_P(LowerRenameWays, MoveTheFileAndNeverReplaceOne) {
  const auto& [way, c] = GetParam();
  TempDir dir;
  build(dir, c.setup);
  // The ways take an open directory and a bare name, so the paths are split first. These calls
  // stand outside EXPECT_THROW: in MissingFileFails the directory must open, and the failure must
  // come from the way itself. Both entries have to live until the rename is done, as they own the
  // descriptors it uses.
  const platform::EntryPath oldEntry =
      platform::openEntryPath(fullPath(dir, c.join, c.oldName).c_str(), "test");
  const platform::EntryPath newEntry =
      platform::openEntryPath(fullPath(dir, c.join, c.newName).c_str(), "test");
  const auto rename = [&] {
    way.way(oldEntry.directory.get(), oldEntry.name.c_str(), newEntry.directory.get(),
            newEntry.name.c_str());
  };
  if (c.succeeds)
    EXPECT_NO_THROW(rename());
  else
    EXPECT_THROW(rename(), platform::Failure);
  EXPECT_EQ(entriesOnDisk(dir), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerRenameWays,
    testing::Combine(testing::Values(WayCase{"ByLinking", platform::renameByLinkingAt},
                                     WayCase{"WhereFree", platform::renameWhereFreeAt}),
                     testing::ValuesIn(kLinkingCases)),
    [](const testing::TestParamInfo<std::tuple<WayCase, RenameCase>>& info) {
      // Gives names such as ByLinking_PlainFile; the way is needed in them because the case names
      // repeat for each way.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// File systems that users carry, each refusing some of the ways a rename can take.
class RenameOnMountedFileSystem : public testing::TestWithParam<const char*> {
 protected:
  // A skip in SetUp keeps the test body from running, so the body can use the mount without
  // checking for null.
  void SetUp() override {
    std::string whyNot;
    mount_ = testing_support::ImageMount::make(GetParam(), whyNot);
    if (!mount_) GTEST_SKIP() << whyNot;
  }
  Text path(const Text& name) const { return mount_->pathOf(name); }
  std::vector<Text> names() const {
    std::vector<Text> found;
    for (const auto& entry : std::filesystem::directory_iterator(mount_->path()))
      found.push_back(entry.path().filename().string());
    // Directory order is not fixed, so the names are sorted by byte. Capitals come before small
    // letters, which is why Report.TXT stands before other.txt in the expected list.
    std::sort(found.begin(), found.end());
    return found;
  }

  std::unique_ptr<testing_support::ImageMount> mount_;
};

TEST_P(RenameOnMountedFileSystem, RenamesRefusesATakenNameAndChangesOnlyTheCase) {
  platform::PosixFileServices files;
  testing_support::writeFile(path("report.txt"), "report");
  testing_support::writeFile(path("other.txt"), "other");

  EXPECT_THROW(files.renameFile(path("report.txt"), path("other.txt")), platform::Failure);
  EXPECT_EQ(testing_support::readFile(path("other.txt")), "other");

  // These file systems ignore case when they look a name up, so the new name already finds the
  // file itself. It must not count as taken by another file.
  files.renameFile(path("report.txt"), path("Report.TXT"));
  // The listing is compared because opening either spelling would succeed and could not show which
  // one is stored.
  EXPECT_EQ(names(), (std::vector<Text>{"Report.TXT", "other.txt"}));
  files.renameFile(path("Report.TXT"), path("Report.TXT"));

  files.renameFile(path("Report.TXT"), path("final.txt"));
  EXPECT_EQ(names(), (std::vector<Text>{"final.txt", "other.txt"}));
  EXPECT_EQ(testing_support::readFile(path("final.txt")), "report");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenameOnMountedFileSystem, testing::Values("fusefat", "exfat-fuse"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest allows only letters, digits and underscores in test names,
                           // so exfat-fuse becomes exfat_fuse.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

namespace {

// Files that a move has deleted stay deleted after a power cut: the services flush the
// directory that the deletions changed. Without the flush they come back, which the test
// shows first, on the same kind of file system.
class DeletionsOnMountedFileSystem : public testing::TestWithParam<const char*> {
 protected:
  static constexpr int kFiles = 20;

  // Returns a mount that the caller owns, or null with the reason in whyNot. The files are on disk
  // before it returns, so a later cut can undo only what happens after that, here the deletions.
  std::unique_ptr<testing_support::ImageMount> mountWithFiles(std::string& whyNot) {
    auto mount = testing_support::ImageMount::make(GetParam(), whyNot);
    if (!mount) return nullptr;
    for (int i = 0; i < kFiles; ++i)
      testing_support::writeFile(mount->pathOf("f" + std::to_string(i)), "content");
    // This file system alone: a sync of the whole machine also waits for every other disk's
    // writes, minutes on a busy one.
    const int fd = ::open(mount->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_TRUE(fd >= 0 && ::syncfs(fd) == 0) << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return mount;
  }
  static size_t countAfterACut(testing_support::ImageMount& mount) {
    std::string whyNot;
    EXPECT_TRUE(mount.cutAndMountAgain(whyNot)) << whyNot;
    size_t count = 0;
    // Only names that begin with f are counted, since a fresh file system may hold entries of its
    // own, such as lost+found on ext4.
    for (const auto& entry : std::filesystem::directory_iterator(mount.path()))
      count += entry.path().filename().string()[0] == 'f';
    return count;
  }
};

TEST_P(DeletionsOnMountedFileSystem, SurviveAPowerCutOnceTheServicesAreDone) {
  std::string whyNot;
  auto unflushed = mountWithFiles(whyNot);
  if (!unflushed) GTEST_SKIP() << whyNot;
  if (!unflushed->canCut(whyNot)) GTEST_SKIP() << whyNot;
  // Plain unlink goes past the services, so nothing here asks for the directory to be flushed.
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(::unlink(unflushed->pathOf("f" + std::to_string(i)).c_str()), 0);
  // All twenty files must come back here. If even one deletion lasted without a flush, the second
  // half could not tell the services' work from the file system's own.
  if (countAfterACut(*unflushed) != kFiles)
    GTEST_SKIP() << "the file system committed the deletions by itself before the cut";

  auto flushed = mountWithFiles(whyNot);
  ASSERT_TRUE(flushed) << whyNot;
  {
    // The block ends the services' life before the cut, so whatever they do on destruction is done
    // by then.
    platform::PosixFileServices files;
    for (int i = 0; i < kFiles; ++i) files.deleteFile(flushed->pathOf("f" + std::to_string(i)));
  }
  EXPECT_EQ(countAfterACut(*flushed), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeletionsOnMountedFileSystem, testing::Values("ext4", "xfs"));

}  // namespace
