/*
 * Copies real files through PosixFileServices and compares bytes, mode, modification time and
 * directory listings afterwards. Tests that need no progress use the short copyFile helper; the
 * others pass a StopAfter, which records each report and whose answer lets the copy go on or ends
 * it. Where a copy must fail, the test expects platform::Failure and then lists the directories,
 * so that a stray temporary file or a damaged standing file shows. Each test builds its own
 * TempDir, so no test depends on another.
 */
#include "platform/files/copy/FileCopy.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using testing::ElementsAre;
using testing_support::TempDir;
using testing_support::Text;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each generator
// value is cut to its lowest byte, and size 0 gives an empty string.
std::string randomBytes(size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Follows links, as stat does. The struct starts zeroed, so a failed call is reported as a test
// failure and returns zeros instead of stray memory.
struct stat statOf(const Text& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

void copyFile(const Text& source, const Text& destination) {
  platform::PosixFileServices().copyFile(source, destination);
}

TEST(FileCopy, CopiesTheExactBytesWithTheModeAndTimes) {
  struct Case {
    const char* name;
    size_t size;
    mode_t mode;
  };
  // 3 MiB + 17 is an odd size, so the last piece of a copy made in even-sized blocks is a short
  // one. The second name holds a newline and a byte that is not valid UTF-8. Mode 0555 has no
  // write bit, which the copy must carry over although its content has to be written first.
  const Case cases[] = {
      {"empty", 0, 0644},
      {"binary \n\xff name", 3 * 1024 * 1024 + 17, 0640},
      {"read-only script", 4096, 0555},
  };
  TempDir dir;
  dir.createDir("dst");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = randomBytes(c.size);
    const Text source = dir.createFile(c.name, content);
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    // The access time comes first, the modification time second. They differ in both seconds and
    // nanoseconds, so a copy that swapped them or dropped the fraction would fail the checks on
    // times[1].
    const struct timespec times[2] = {{1000000000, 123456789}, {946684800, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    copyFile(source, dir.pathOf("dst/") + c.name);

    EXPECT_EQ(dir.read(Text("dst/") + c.name), content);
    const struct stat copy = statOf(dir.pathOf("dst/") + c.name);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(copy.st_mode & 07777, c.mode);
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, times[1].tv_nsec);
    // Another inode shows that the destination is a file of its own and not a second name for the
    // source.
    EXPECT_NE(copy.st_ino, statOf(source).st_ino);
  }
  // The loop never clears "dst", so exactly one name for each case must have gathered there.
  EXPECT_EQ(dir.list("dst").size(), std::size(cases)) << "no temporary file stays";
}

// Times a 32-bit time_t cannot hold, to the nanosecond: past January 2038, past the unsigned
// 32-bit end in 2106, far ahead, and before 1970.
TEST(FileCopy, KeepsModificationTimesPast2038) {
  // 2^31 = 2147483648 is the first second a signed 32-bit count cannot hold. 2^32 + 1 would wrap
  // to 1 in an unsigned one. The last value, -2147483647, is negative: taken as unsigned 32 bits
  // it would become 2147483649, a date in 2038.
  const struct {
    const char* name;
    struct timespec modified;
  } cases[] = {
      {"2038, one second past 32 bits", {(time_t{1} << 31), 1}},
      {"2106, past unsigned 32 bits", {(time_t{1} << 32) + 1, 999999999}},
      {"2400", {time_t{13569465600}, 500000000}},
      {"1901", {-(time_t{1} << 31) + 1, 250000000}},
  };
  TempDir dir;
  dir.createDir("dst");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Text source = dir.createFile(c.name, "dated");
    const struct timespec times[2] = {c.modified, c.modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    // Checked on the source first, so that a file system which cannot store the date is not
    // mistaken for a copy that lost it.
    ASSERT_EQ(statOf(source).st_mtim.tv_sec, c.modified.tv_sec) << "the file system holds it";

    copyFile(source, dir.pathOf("dst/") + c.name);

    const struct stat copy = statOf(dir.pathOf("dst/") + c.name);
    EXPECT_EQ(copy.st_mtim.tv_sec, c.modified.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, c.modified.tv_nsec);
  }
}

// Every way of naming the source again: the copy must fail before it writes anything.
TEST(FileCopy, RefusesToCopyAFileOntoItself) {
  TempDir dir;
  const Text source = dir.createFile("a.txt", "precious");
  dir.createDir("other");
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.pathOf("alias").c_str()), 0);
  ASSERT_EQ(::link(source.c_str(), dir.pathOf("other/hard").c_str()), 0);
  ASSERT_EQ(::symlink(source.c_str(), dir.pathOf("other/soft").c_str()), 0);
  // Only the first of these equals the source as text. The others reach the same inode through a
  // doubled separator, a linked directory, a hard link and a symbolic link, so comparing path
  // strings would not be enough.
  const Text destinations[] = {source, dir.path() + "//a.txt", dir.pathOf("alias/a.txt"),
                               dir.pathOf("other/hard"), dir.pathOf("other/soft")};
  for (const Text& destination : destinations) {
    SCOPED_TRACE(destination);
    EXPECT_THROW(copyFile(source, destination), platform::Failure);
    EXPECT_EQ(dir.read("a.txt"), "precious");
  }
  EXPECT_THAT(dir.list(), ElementsAre("a.txt", "alias", "other"));
  EXPECT_THAT(dir.list("other"), ElementsAre("hard", "soft"));
}

TEST(FileCopy, AtTheRootTheDoubledSeparatorNamesTheFile) {
  TempDir dir;
  const Text source = dir.createFile("a.txt", "abc");
  // The join's "//name" at the root: here the directory part is the temporary directory
  // with a separator doubled behind it.
  copyFile(dir.path() + "//a.txt", dir.pathOf("b.txt"));
  copyFile(source, dir.path() + "//c.txt");
  EXPECT_EQ(dir.read("b.txt"), "abc");
  EXPECT_EQ(dir.read("c.txt"), "abc");
}

TEST(FileCopy, ReplacesAStandingFileWholeAndOnlyItsName) {
  TempDir dir;
  const Text source = dir.createFile("short", "new");
  const Text destination = dir.createFile("long", "a much longer old content");
  // A hard link shares the old file's data: writing into the destination in place would
  // change it too; replacing the name leaves it alone.
  ASSERT_EQ(::link(destination.c_str(), dir.pathOf("keeper").c_str()), 0);
  copyFile(source, destination);
  EXPECT_EQ(dir.read("long"), "new");
  EXPECT_EQ(dir.read("keeper"), "a much longer old content");
  EXPECT_THAT(dir.list(), ElementsAre("keeper", "long", "short"));
}

// Keeps each reported count, including the one it answers with a stop. The counter is lowered
// before it is compared: StopAfter(3) answers true, true, false, and StopAfter(1) stops at the
// first report. The tests pass 1 << 30 where the copy should run to its end.
class StopAfter : public platform::CopyProgress {
 public:
  explicit StopAfter(int reports) : reportsLeft_(reports) {}
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    seen.push_back(bytesCopied);
    total = totalBytes;
    return --reportsLeft_ > 0;
  }
  std::vector<std::uint64_t> seen;
  std::uint64_t total = 0;

 private:
  int reportsLeft_;
};

TEST(FileCopy, ReportsProgressUpToTheWholeSize) {
  TempDir dir;
  const std::string content = randomBytes(5 * 1024 * 1024 + 3);
  const Text source = dir.createFile("a", content);
  StopAfter neverStops(1 << 30);
  platform::PosixFileServices().copyFile(source, dir.pathOf("b"), &neverStops);
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(neverStops.seen.empty());
  EXPECT_EQ(neverStops.seen.back(), content.size());
  EXPECT_EQ(neverStops.total, content.size());
  // Equal neighbours count as sorted, so a repeated count passes but one that goes back does not.
  EXPECT_TRUE(std::is_sorted(neverStops.seen.begin(), neverStops.seen.end()));
  EXPECT_EQ(dir.read("b"), content);
}

// Finds out by trying whether FICLONE works in this directory, with a one-byte file. If either
// open fails, the ioctl is not tried and the answer is false. Both files stay behind, so a caller
// must not expect a clean listing afterwards.
bool clonesFiles(TempDir& dir) {
  const Text source = dir.createFile("clone-source", "x");
  const int from = ::open(source.c_str(), O_RDONLY);
  const int to = ::open(dir.pathOf("clone-copy").c_str(), O_WRONLY | O_CREAT, 0644);
  const bool cloned = from >= 0 && to >= 0 && ::ioctl(to, FICLONE, from) == 0;
  ::close(from);
  ::close(to);
  return cloned;
}

// A long copy must be told often enough that its progress moves and Stop is taken at once,
// through the file services as the transfer calls them.
TEST(FileCopy, ReportsALargeFileInStretchesOfAFewMebibytes) {
  TempDir dir;
  const Text source = dir.pathOf("big");
  const off_t size = off_t{40} << 20;
  testing_support::writeFile(source, randomBytes(static_cast<size_t>(size)));
  if (clonesFiles(dir)) GTEST_SKIP() << "the file system clones files, in one step";
  StopAfter neverStops(1 << 30);
  platform::PosixFileServices().copyFile(source, dir.pathOf("copy"), &neverStops);
  std::uint64_t before = 0;
  for (std::uint64_t copied : neverStops.seen) {
    // With at most 8 MiB between two reports, 40 MiB takes at least five of them.
    EXPECT_LE(copied - before, std::uint64_t{8} << 20);
    before = copied;
  }
  // Also catches a copy that reported nothing, since the count would still be 0.
  EXPECT_EQ(before, static_cast<std::uint64_t>(size));
  EXPECT_EQ(statOf(dir.pathOf("copy")).st_size, size);
}

TEST(FileCopy, AFailedCopyLeavesNothingBehindAndTheStandingFileAsItWas) {
  TempDir dir;
  const Text source = dir.createFile("a", randomBytes(2 * 1024 * 1024));
  dir.createFile("old", "old content");
  dir.createDir("empty");
  struct Case {
    const char* what;
    Text source, destination;
  };
  const Case cases[] = {
      {"stopped on its way, new name", source, dir.pathOf("empty/a")},
      {"stopped on its way, standing name", source, dir.pathOf("old")},
      {"missing source", dir.pathOf("missing"), dir.pathOf("empty/a")},
      {"directory as source", dir.pathOf("empty"), dir.pathOf("x")},
      {"directory as destination", source, dir.pathOf("empty")},
      {"destination with a trailing separator", source, dir.pathOf("empty/")},
      {"missing destination directory", source, dir.pathOf("nowhere/a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, because one report uses up its count. In the first two cases this
    // stop is what makes the copy fail.
    StopAfter stopAtOnce(1);
    EXPECT_THROW(platform::PosixFileServices().copyFile(c.source, c.destination, &stopAtOnce),
                 platform::Failure);
    // Checked after every case, so each one also starts from the same three names.
    EXPECT_THAT(dir.list(), ElementsAre("a", "empty", "old"));
    EXPECT_THAT(dir.list("empty"), testing::IsEmpty());
    EXPECT_EQ(dir.read("old"), "old content");
  }
}

// Offsets and sizes past 32 bits: a sparse source with marks around the 4 GiB line.
TEST(FileCopy, CopiesAFileLargerThanFourGibibytes) {
  TempDir dir;
  const Text source = dir.pathOf("big");
  const off_t fourGiB = off_t{1} << 32;
  // "across" starts 3 bytes below 2^32 and ends 3 bytes above it, so a copy that wraps offsets at
  // 32 bits would misplace half of it. "end" makes the size 4294971395 bytes, and the gaps between
  // the marks are never written.
  const std::pair<off_t, std::string> marks[] = {
      {0, "start"}, {fourGiB - 3, "across"}, {fourGiB + 4096, "end"}};
  {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, mark] : marks)
      ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), offset), static_cast<ssize_t>(mark.size()));
    ::close(fd);
  }
  // The time is only recorded as a test property; no limit is set, so a slow disk cannot fail the
  // test.
  const auto started = std::chrono::steady_clock::now();
  copyFile(source, dir.pathOf("copy"));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  RecordProperty("copy_seconds", std::to_string(seconds.count()));

  EXPECT_EQ(statOf(dir.pathOf("copy")).st_size, statOf(source).st_size);
  const int fd = ::open(dir.pathOf("copy").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, mark] : marks) {
    std::string read(mark.size(), '\0');
    EXPECT_EQ(::pread(fd, read.data(), read.size(), offset), static_cast<ssize_t>(mark.size()));
    EXPECT_EQ(read, mark) << "at " << offset;
  }
  // Starts as 1, so that a read which delivers nothing cannot pass for a zero. The byte read lies
  // just before "across", in the gap.
  char zero = 1;
  EXPECT_EQ(::pread(fd, &zero, 1, fourGiB - 4), 1);
  EXPECT_EQ(zero, '\0');
  ::close(fd);
}

}  // namespace
