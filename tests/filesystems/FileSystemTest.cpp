// Copy, replace, move, rename and delete on every kind of file system users have: loop-mounted
// images, tmpfs, an overlay and FUSE mounts, each made for real. What a file system can hold
// (modes, times, owners, links, extended attributes, ACLs, holes) is asked of it first, and
// the file services must keep whatever it holds and still copy the content where it holds
// less.

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"
#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"
#include "support/TrashContents.h"

namespace {

using filesystems::Kind;
using filesystems::Text;
using filesystems::Volume;

constexpr const char* kAttribute = "user.tarnwick";
// The kernel hands out a file's access ACL as an attribute of this name, so two ACLs can be
// compared as plain bytes.
constexpr const char* kAcl = "system.posix_acl_access";
constexpr time_t kSomeTime = 1600000000;  // whole even seconds: FAT keeps two-second steps

// What a file system can hold, found by trying it.
struct Holds {
  bool modes = false;
  bool times = false;
  // Stays false unless the tests run as root, since probe does not try to give a file away
  // otherwise.
  bool owners = false;
  bool symlinks = false;
  bool xattrs = false;
  bool acls = false;
  bool holes = false;
  // Whether it says where the holes are (SEEK_HOLE): a copy can keep them only then.
  bool tellsHoles = false;
  bool caseInsensitive = false;
};

// Reads from the entry itself, not from what a link points at. An absent attribute, a file system
// without attributes and a value over 4096 bytes all give an empty string, so callers cannot tell
// these apart.
std::string xattrOf(const Text& path, const char* name) {
  char value[4096];
  const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

// Entries for a named user and a named group say more than mode bits can, so a file system that
// takes them has to store a real ACL. False when setfacl reports failure.
bool setAcl(const Text& path) {
  return filesystems::runCommand({"setfacl", "-m", "u:nobody:rw,g:nogroup:r", path});
}

uid_t nobody() {
  const passwd* user = ::getpwnam("nobody");
  return user ? user->pw_uid : 65534;
}

// Does not follow links. A path that cannot be read is recorded as a failure, but the caller goes
// on with an all-zero status.
struct stat statOf(const Text& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return status;
}

// Counts modes, times, owners, attributes and ACLs as held when the change succeeds and also reads
// back, since a mount may accept a change and drop it. Works on a scratch file that is removed
// again, so the volume must not hold a file of that name yet.
Holds probe(const Volume& volume) {
  Holds holds;
  const Text file = volume.pathOf("probe");
  testing_support::writeFile(file, "probe");
  // Others get more than the group here, an unusual mode that a mount showing one fixed mode for
  // its files is unlikely to match by chance.
  holds.modes = ::chmod(file.c_str(), 0604) == 0 && (statOf(file).st_mode & 07777) == 0604;
  const struct timespec times[2] = {{kSomeTime, 0}, {kSomeTime, 0}};
  holds.times = ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 &&
                statOf(file).st_mtim.tv_sec == kSomeTime;
  // A group of -1 leaves the group as it is.
  holds.owners = ::geteuid() == 0 &&
                 ::lchown(file.c_str(), nobody(), static_cast<gid_t>(-1)) == 0 &&
                 statOf(file).st_uid == nobody();
  holds.xattrs =
      ::lsetxattr(file.c_str(), kAttribute, "v", 1, 0) == 0 && xattrOf(file, kAttribute) == "v";
  holds.acls = setAcl(file) && !xattrOf(file, kAcl).empty();
  // Must run while the scratch file stands: just the lower-case name was made, so finding the
  // upper-case one means that case is folded.
  holds.caseInsensitive = ::access(volume.pathOf("PROBE").c_str(), F_OK) == 0;
  ::unlink(file.c_str());
  // The link takes the name just freed and so points at itself, which does no harm because just
  // its making is tested.
  holds.symlinks = ::symlink("probe", file.c_str()) == 0;
  ::unlink(file.c_str());
  {
    std::ofstream out(file, std::ios::binary);
    // Skips 16 MiB and then writes three bytes, which leaves everything before them unwritten.
    out.seekp(16 << 20);
    out << "end";
  }
  // st_blocks counts units of 512 bytes. Filled in, the file would take some 32768 of them; fewer
  // than 2048, or 1 MiB, shows that the gap was left as a hole.
  holds.holes = statOf(file).st_blocks * 512 < (1 << 20);
  const int sparse = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // Asks for the first hole from the start. A file system that does not know its holes reports the
  // file's end instead, 16 MiB and 3 bytes, which is past the limit.
  holds.tellsHoles = holds.holes && ::lseek(sparse, 0, SEEK_HOLE) < (16 << 20);
  ::close(sparse);
  ::unlink(file.c_str());
  return holds;
}

// The attributes a copy or move must keep, where the file system holds them.
struct Attributes {
  mode_t mode = 0;
  struct timespec mtime {};
  uid_t owner = 0;
  std::string xattr;
  std::string acl;
};

// Taken from the source before a copy or move and from the result after it. The mask keeps the
// permission, set-id and sticky bits and drops the file type.
Attributes attributesOf(const Text& path) {
  const struct stat status = statOf(path);
  return {status.st_mode & 07777, status.st_mtim, status.st_uid, xattrOf(path, kAttribute),
          xattrOf(path, kAcl)};
}

// Gives the file an unusual mode, an old time, an attribute and an ACL, where it can hold them.
void decorate(const Text& path, const Holds& holds) {
  if (holds.modes) {
    EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
  }
  if (holds.xattrs) {
    EXPECT_EQ(::lsetxattr(path.c_str(), kAttribute, "kept", 4, 0), 0);
  }
  // Comes after the chmod because setfacl works out a new mask, which the mode then shows as the
  // group bits: 0640 becomes 0660. Callers therefore read the attributes to expect after this
  // function, not before.
  if (holds.acls) {
    EXPECT_TRUE(setAcl(path));
  }
  // The first entry is the access time, the second the modification time. They differ by two
  // seconds, so a copy that mixed them up would show 1600000000 where 1600000002 is expected, and
  // both are even for FAT.
  const struct timespec times[2] = {{kSomeTime, 0}, {kSomeTime + 2, 0}};
  if (holds.times) {
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

// Checks what both file systems hold; a move keeps the owner too, a copy belongs to its maker.
void expectKept(const Attributes& before, const Text& path, const Holds& holds, bool moved) {
  const Attributes after = attributesOf(path);
  if (holds.modes) {
    EXPECT_EQ(after.mode, before.mode) << "mode of " << path;
  }
  if (holds.times) {
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << "time of " << path;
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << "time of " << path;
  }
  if (holds.xattrs) {
    EXPECT_EQ(after.xattr, before.xattr) << "attribute of " << path;
  }
  if (holds.acls) {
    EXPECT_EQ(after.acl, before.acl) << "ACL of " << path;
  }
  if (moved && holds.owners) {
    EXPECT_EQ(after.owner, before.owner) << "owner of " << path;
  }
  if (!moved) {
    EXPECT_EQ(after.owner, ::geteuid()) << "owner of " << path;
  }
}

// What a file carries survives a trip if both sides can hold it, hence the "and"; folding of case
// is a limit, so one side is enough. The values are filled in by position and must follow the
// order of the fields in Holds.
Holds both(const Holds& a, const Holds& b) {
  return {a.modes && b.modes,
          a.times && b.times,
          a.owners && b.owners,
          a.symlinks && b.symlinks,
          a.xattrs && b.xattrs,
          a.acls && b.acls,
          a.holes && b.holes,
          a.tellsHoles && b.tellsHoles,
          a.caseInsensitive || b.caseInsensitive};
}

// readlink adds no terminating zero, so the string is built from the size it returns. Anything
// that is not a link gives an empty string.
std::string linkTarget(const Text& path) {
  char target[4096];
  const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
  return size < 0 ? std::string() : std::string(target, static_cast<size_t>(size));
}

// treeOf gives paths relative to the directory; those with a slash lie deeper and are left out.
// The order is that of treeOf, and callers compare against lists written in it.
std::vector<Text> namesIn(const Text& directory) {
  std::vector<Text> names;
  for (const auto& [name, entry] : faults::treeOf(directory))
    if (name.find('/') == Text::npos) names.push_back(name);
  return names;
}

// Rows that fail through faults of the file services known and being mended. Such a row still
// runs in full; its failures are held back and it shows as skipped with the first of them,
// until it passes, which fails it so that it is taken off this list.
const std::map<std::string, std::set<Kind>> kBeingMended = {};

// A parameterised test is called by its own name, a slash and the kind's name. The part before the
// slash is the key in the table, so keys are written as in TEST_P.
bool beingMended(Kind kind) {
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  const auto row = kBeingMended.find(test.substr(0, test.find('/')));
  return row != kBeingMended.end() && row->second.count(kind) > 0;
}

class FileSystem : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Set up before anything else, so that failures in the rest of SetUp are held back as well. It
    // intercepts this thread alone; results from other threads are reported as usual.
    if (beingMended(GetParam()))
      heldBack = std::make_unique<testing::ScopedFakeTestPartResultReporter>(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    std::string whyNot;
    volume = Volume::make(GetParam(), work.path(), whyNot);
    // A kind that cannot be made on this machine is skipped with the reason, and volume stays
    // null.
    if (!volume) GTEST_SKIP() << "no " << filesystems::nameOf(GetParam()) << ": " << whyNot;
    holds = probe(*volume);
    // Printed because expectKept passes over what is not held: the log then tells which checks a
    // passing row really made.
    std::printf(
        "%s holds: modes %d, times %d, owners %d, links %d, attributes %d, ACLs %d, "
        "holes %d (told %d); case-insensitive %d\n",
        filesystems::nameOf(GetParam()), holds.modes, holds.times, holds.owners, holds.symlinks,
        holds.xattrs, holds.acls, holds.holes, holds.tellsHoles, holds.caseInsensitive);
    ASSERT_EQ(::mkdir(volume->pathOf("from").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(volume->pathOf("to").c_str(), 0755), 0);
  }
  void TearDown() override {
    // Let go while the reporter still stands, so that a failure raised by it is held back with the
    // others.
    volume.reset();
    if (!heldBack) return;
    // Must go before the results are read: while it stands, the skip or failure raised below would
    // be intercepted too.
    heldBack.reset();
    for (int index = 0; index < failures.size(); ++index)
      if (failures.GetTestPartResult(index).failed())
        GTEST_SKIP() << "a fault being mended: " << failures.GetTestPartResult(index).message();
    // Looked at after the failures. A row that was skipped has not passed, so it is skipped here
    // again instead of being reported as mended.
    for (int index = 0; index < failures.size(); ++index)
      if (failures.GetTestPartResult(index).skipped())
        GTEST_SKIP() << failures.GetTestPartResult(index).message();
    ADD_FAILURE() << "this row passes now: take it off the faults being mended";
  }

  Text from(const Text& name) const { return volume->pathOf("from/" + name); }
  Text to(const Text& name) const { return volume->pathOf("to/" + name); }

  testing_support::TempDir work;
  std::unique_ptr<Volume> volume;
  Holds holds;
  platform::PosixFileServices files;
  testing::TestPartResultArray failures;
  // Writes into failures, so it is declared after it and destroyed before it.
  std::unique_ptr<testing::ScopedFakeTestPartResultReporter> heldBack;
};

TEST_P(FileSystem, CopiesALargeFileByteForByteWithWhatTheFileSystemHolds) {
  const std::string content = faults::patternOf("large", size_t{20} << 20);
  testing_support::writeFile(from("large"), content);
  decorate(from("large"), holds);
  const Attributes before = attributesOf(from("large"));

  files.copyFile(from("large"), to("large"));

  // Compared as a truth value, since EXPECT_EQ would print both 20 MiB strings on a failure.
  EXPECT_TRUE(testing_support::readFile(to("large")) == content) << "the copy is not the same";
  expectKept(before, to("large"), holds, false);
  // Nothing but the finished copy may stand here; a working file left behind would show up.
  EXPECT_THAT(namesIn(volume->pathOf("to")), testing::ElementsAre("large"));
}

TEST_P(FileSystem, CopiesAHundredSmallFilesAndLeavesNothingElse) {
  ASSERT_EQ(::mkdir(from("small").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(to("small").c_str(), 0755), 0);
  for (int index = 0; index < 100; ++index) {
    const Text name = "small/s" + std::to_string(index);
    // The sizes run from 0 bytes, an empty file, in steps of 37 up to 3663.
    testing_support::writeFile(from(name),
                               faults::patternOf(name, static_cast<size_t>(index) * 37));
  }
  for (int index = 0; index < 100; ++index) {
    const Text name = "small/s" + std::to_string(index);
    files.copyFile(from(name), to(name));
  }
  EXPECT_EQ(faults::treeOf(to("small")), faults::treeOf(from("small")));
}

TEST_P(FileSystem, CopyOfASparseFileKeepsItsHoles) {
  // 40 MiB long, three stretches of data of 256 KiB each.
  const size_t stretch = size_t{256} << 10, length = size_t{40} << 20;
  const std::string data = faults::patternOf("sparse", stretch);
  {
    std::ofstream out(from("sparse"), std::ios::binary);
    // The data lies at 0, at 20 MiB and at 39.75 MiB, with holes between. The last stretch ends at
    // the full length, so the file does not end in a hole.
    for (size_t at : {size_t{0}, length / 2, length - stretch}) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  files.copyFile(from("sparse"), to("sparse"));

  EXPECT_TRUE(testing_support::readFile(to("sparse")) == testing_support::readFile(from("sparse")));
  if (!holds.tellsHoles) {
    std::printf("%s %s: only the content is checked\n", filesystems::nameOf(GetParam()),
                holds.holes ? "keeps holes but does not tell where they are" : "keeps no holes");
    return;
  }
  // The data alone takes 1536 blocks, which puts the limit near 1536 + 153 + 128 = 1817, while a
  // copy with its holes filled would take 81920.
  const blkcnt_t source = statOf(from("sparse")).st_blocks, copy = statOf(to("sparse")).st_blocks;
  // Room for the file system's own rounding: a few blocks of metadata, no more.
  EXPECT_LE(copy, source + source / 10 + 128) << "blocks of 512 bytes: the holes were filled";
}

TEST_P(FileSystem, CopyOfALinkCopiesWhatItPointsAtAndADanglingLinkFails) {
  if (!holds.symlinks) GTEST_SKIP() << filesystems::nameOf(GetParam()) << " holds no links";
  testing_support::writeFile(from("target"), "pointed at");
  ASSERT_EQ(::symlink("target", from("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", from("dangling").c_str()), 0);

  files.copyFile(from("link"), to("link"));
  EXPECT_THROW(files.copyFile(from("dangling"), to("dangling")), platform::Failure);

  // statOf does not follow links, so a copy made as a link would fail here.
  EXPECT_TRUE(S_ISREG(statOf(to("link")).st_mode)) << "the copy is a file of its own";
  EXPECT_EQ(testing_support::readFile(to("link")), "pointed at");
  EXPECT_THAT(namesIn(volume->pathOf("to")), testing::ElementsAre("link"));
}

TEST_P(FileSystem, CopyReplacesAStandingFileWhole) {
  // 100000 bytes against the 15 that replace them: writing over the old file without cutting it
  // would leave its tail behind. The 0600 set below differs from the source's mode, so a mode left
  // over from the old file shows as well.
  testing_support::writeFile(to("report"), std::string(100000, 'o'));
  if (holds.modes) {
    ASSERT_EQ(::chmod(to("report").c_str(), 0600), 0);
  }
  testing_support::writeFile(from("report"), "new and shorter");
  decorate(from("report"), holds);
  const Attributes before = attributesOf(from("report"));

  files.copyFile(from("report"), to("report"));

  EXPECT_EQ(testing_support::readFile(to("report")), "new and shorter");
  expectKept(before, to("report"), holds, false);
  EXPECT_THAT(namesIn(volume->pathOf("to")), testing::ElementsAre("report"));
  // Copying a file onto itself must fail and leave the content whole.
  EXPECT_THROW(files.copyFile(from("report"), from("report")), platform::Failure);
  EXPECT_EQ(testing_support::readFile(from("report")), "new and shorter");
}

// The run's data directory lies on another file system, so what a copy replaces here goes to
// the trash at this file system's top, with a record relative to that top.
TEST_P(FileSystem, AReplacedFileGoesToTheTrashAtTheTopAndComesBackFromIt) {
  const Text longName = "a name long enough to need two long-name entries of its own.txt";
  const std::string old = faults::patternOf("old", 100000);
  testing_support::writeFile(to(longName), old);
  testing_support::writeFile(to("neighbour"), "untouched");
  testing_support::writeFile(from(longName), "new");

  files.copyFile(from(longName), to(longName));
  files.copyFile(from(longName), to(longName));  // the same bytes again: nothing more trashed

  EXPECT_EQ(testing_support::readFile(to(longName)), "new");
  EXPECT_EQ(testing_support::readFile(to("neighbour")), "untouched");
  const Text trash = volume->top() + "/.Trash-" + std::to_string(::geteuid());
  const std::vector<testing_support::TrashEntry> entries = testing_support::trashEntriesIn(trash);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].wellFormed);
  // Cuts the top and the slash after it, which leaves the path relative to the top.
  const Text below = volume->pathOf("to/" + longName).substr(volume->top().size() + 1);
  EXPECT_EQ(entries[0].path, below);
  // Frees the name first, so that what is read from it afterwards can have come from the trash
  // alone.
  ASSERT_EQ(::unlink(to(longName).c_str()), 0);
  ASSERT_TRUE(testing_support::restoreFromTrash(trash, entries[0], volume->top()));
  EXPECT_EQ(testing_support::readFile(to(longName)), old);
  EXPECT_THAT(testing_support::trashedNamesIn(trash), testing::IsEmpty());
}

// A mount, undone when it goes.
class BindMount {
 public:
  // Binding a directory onto itself makes it a mount of its own, whose flags can then differ from
  // those of the file system around it. This needs the right to mount.
  explicit BindMount(const Text& at) : at_(at) {
    mounted_ = ::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    EXPECT_TRUE(mounted_) << "bind " << at << ": " << std::strerror(errno);
  }
  ~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same place a second time.
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

 private:
  Text at_;
  bool mounted_ = false;
};

// A stick whose top directory takes nothing, a directory in it writable: a file that a copy
// would replace there has no trash to go to, so the copy fails and leaves it as it was.
TEST_P(FileSystem, WithoutATrashOnTheFileSystemACopyFailsAndReplacesNothing) {
  testing_support::writeFile(to("report"), "the only copy");
  testing_support::writeFile(from("report"), "another");
  testing_support::writeFile(from("fresh"), "nothing stands in its way");
  {
    // Bound before the top turns read-only. The remount below changes the flags of the top's mount
    // alone, so this one stays writable.
    const BindMount writable(volume->pathOf("to"));
    ASSERT_EQ(
        ::mount(nullptr, volume->top().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
        0)
        << std::strerror(errno);

    EXPECT_THROW(files.copyFile(from("report"), to("report")), platform::Failure);
    // Nothing is replaced here, so no trash is needed and the copy goes through.
    files.copyFile(from("fresh"), to("fresh"));

    ASSERT_EQ(::mount(nullptr, volume->top().c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0)
        << std::strerror(errno);
  }
  EXPECT_EQ(testing_support::readFile(to("report")), "the only copy");
  EXPECT_THAT(namesIn(volume->pathOf("to")), testing::ElementsAre("fresh", "report"));
  EXPECT_FALSE(
      testing_support::pathExists(volume->top() + "/.Trash-" + std::to_string(::geteuid())));
}

TEST_P(FileSystem, RenamesIncludingACaseOnlyChangeAndNeverReplaces) {
  testing_support::writeFile(from("a"), "first");
  testing_support::writeFile(from("report.txt"), "report");
  testing_support::writeFile(from("taken"), "standing");

  files.renameFile(from("a"), from("b"));
  // Where case is folded, both spellings name the same file, so a check that the new name is free
  // must not refuse this.
  files.renameFile(from("report.txt"), from("Report.TXT"));
  EXPECT_THROW(files.renameFile(from("b"), from("taken")), platform::Failure);
  // On a file system that folds case, the other spelling of a taken name is taken too.
  if (holds.caseInsensitive) {
    EXPECT_THROW(files.renameFile(from("b"), from("TAKEN")), platform::Failure);
  }

  EXPECT_EQ(faults::treeOf(volume->pathOf("from")),
            faults::files({{"b", "first"}, {"Report.TXT", "report"}, {"taken", "standing"}}));
}

TEST_P(FileSystem, DeletesTheFileOrLinkNamedAndNothingElse) {
  testing_support::writeFile(from("gone"), "x");
  testing_support::writeFile(from("stays"), "y");
  files.deleteFile(from("gone"));
  EXPECT_THROW(files.deleteFile(from("gone")), platform::Failure);
  if (holds.symlinks) {
    ASSERT_EQ(::symlink("stays", from("link").c_str()), 0);
    // The link points at "stays"; a delete that followed it would take that file away.
    files.deleteFile(from("link"));
  }
  EXPECT_EQ(faults::treeOf(volume->pathOf("from")), faults::files({{"stays", "y"}}));
}

// Moves through the program's own transfer: within the file system, out of it onto a
// tmpfs, and back in.
TEST_P(FileSystem, MovesWithinAndAcrossFileSystemsKeepingWhatMvKeeps) {
  faults::TestProgram test;
  std::string whyNot;
  // Declared after test, so it is destroyed before the directory it was made in.
  const std::unique_ptr<Volume> other =
      Volume::make(Kind::Tmpfs, test.dir.createDir("other"), whyNot);
  ASSERT_TRUE(other) << whyNot;
  const Holds elsewhere = both(holds, probe(*other));

  testing_support::writeFile(from("plain"), faults::patternOf("plain", 300000));
  decorate(from("plain"), holds);
  if (holds.owners) {
    // Makes the owner differ from the root user who does the move, so a move that forgot the owner
    // would show. Done before the attributes to expect are read.
    ASSERT_EQ(::lchown(from("plain").c_str(), nobody(), static_cast<gid_t>(-1)), 0);
  }
  std::vector<Text> names = {"plain"};
  if (holds.symlinks) {
    ASSERT_EQ(::symlink("plain", from("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", from("dangling").c_str()), 0);
    names = {"dangling", "link", "plain"};
  }
  const Attributes before = attributesOf(from("plain"));
  const std::string content = faults::patternOf("plain", 300000);

  ASSERT_EQ(::mkdir(other->pathOf("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(volume->pathOf("in").c_str(), 0755), 0);
  struct Leg {
    const char* what;
    Text source, destination;
    Holds kept;
  };
  // A leg starts where the one before it ended. The way back in still expects just what both sides
  // hold, since what was lost on the way out cannot return.
  const Leg legs[] = {
      {"within", volume->pathOf("from"), volume->pathOf("to"), holds},
      {"out", volume->pathOf("to"), other->pathOf("out"), elsewhere},
      {"in", other->pathOf("out"), volume->pathOf("in"), elsewhere},
  };
  for (const Leg& leg : legs) {
    SCOPED_TRACE(leg.what);
    faults::showAndSelect(test, leg.source, names);
    // A fatal assertion in a helper returns from the helper alone, so the test has to stop itself.
    if (HasFatalFailure()) return;
    const faults::TransferEnd end =
        faults::transferThroughChooser(test, "btnMOVE", leg.destination);
    EXPECT_FALSE(end.chooserStillOpen) << "the move failed";
    EXPECT_THAT(namesIn(leg.source), testing::IsEmpty());
    EXPECT_EQ(namesIn(leg.destination), names);
    EXPECT_TRUE(testing_support::readFile(leg.destination + "/plain") == content);
    expectKept(before, leg.destination + "/plain", leg.kept, true);
    if (holds.symlinks) {
      // The target is still the bare relative name: a move neither rewrites it nor puts the file's
      // content in its place.
      EXPECT_EQ(linkTarget(leg.destination + "/link"), "plain") << "moved as a link";
      EXPECT_EQ(linkTarget(leg.destination + "/dangling"), "nowhere") << "moved as a link";
    }
    // The next leg takes its files from this destination, so its results would mean nothing after
    // a failure.
    if (HasFailure()) return;
  }
}

// Runs the tests above once for each kind, with the kind's name as the last part of the test name.
INSTANTIATE_TEST_SUITE_P(EveryKind, FileSystem, testing::ValuesIn(filesystems::everyKind()),
                         [](const auto& info) { return filesystems::nameOf(info.param); });

}  // namespace
