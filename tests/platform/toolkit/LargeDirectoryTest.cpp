#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QListView>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/TestProgram.h"

namespace {

using testing_support::TestProgram;
using testing_support::Text;

// The name of the file or directory at a place in the sorted list: case alternating, so the
// order is the folded one, and numbered so that it is known.
Text entryName(const char* stem, int place) {
  Text name = stem;
  if (place % 2 == 0)
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char number[16];
  std::snprintf(number, sizeof number, "-%07d", place);
  return name + number;
}

// A directory in memory (/dev/shm) where there is one, else under the test's directory: a
// million entries on a disk take minutes to make and remove, in memory seconds.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const testing_support::TempDir& fallback) {
    struct statfs memory {};
    const bool inMemory = ::statfs("/dev/shm", &memory) == 0 && memory.f_type == TMPFS_MAGIC &&
                          ::access("/dev/shm", W_OK) == 0;
    Text pattern = (inMemory ? Text("/dev/shm") : fallback.path()) + "/tarnwick-large-XXXXXX";
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp " << pattern;
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const Text& path() const { return path_; }

 private:
  Text path_;
};

// Makes `count` entries in the directory, in an order other than the sorted one.
void makeEntries(const Text& path, const char* stem, int count, bool asDirectories) {
  const int at = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int step = 0; step < count; ++step) {
    const int place = static_cast<int>((static_cast<long long>(step) * 7919) % count);
    const Text name = entryName(stem, place);
    const int made = asDirectories ? ::mkdirat(at, name.c_str(), 0755)
                                   : ::mknodat(at, name.c_str(), S_IFREG | 0644, 0);
    if (made != 0) {
      ADD_FAILURE() << "making " << name;
      break;
    }
  }
  ::close(at);
}

QAbstractItemModel& shownModel(platform::Control& list) {
  return *static_cast<QListView*>(list.widget())->model();
}

// Every file is listed in its place, shown in its row, and selectable.
void expectEveryFileListed(int count) {
  TestProgram test;
  ScratchDirectory scratch(test.dir);
  makeEntries(scratch.path(), "File", count, false);
  auto& list = test.main().File1;
  list.setPath(scratch.path());

  ASSERT_EQ(list.entryCount(), count);
  int misplaced = 0;
  for (int place = 0; place < count; ++place)
    if (list.entryText(place) != entryName("File", place) && ++misplaced <= 3)
      ADD_FAILURE() << "at " << place << ": " << list.entryText(place);
  EXPECT_EQ(misplaced, 0);
  QAbstractItemModel& model = shownModel(list);
  EXPECT_EQ(model.rowCount(), count);
  for (const int place : {65535, 65536, count - 1}) {
    EXPECT_EQ(model.index(place, 0).data().toString().toStdString(), entryName("File", place));
    list.setSelected(place, true);
    EXPECT_TRUE(list.selected(place)) << place;
  }
  EXPECT_FALSE(list.selected(count - 2));

  // A refresh after a few files went and others came lists exactly what a fresh read lists.
  for (const int place : {0, 65536, count - 1})
    ASSERT_EQ(::unlink((scratch.path() + "/" + entryName("File", place)).c_str()), 0);
  for (const Text& name : {entryName("file", 65536) + "a", Text("FILE"), Text("zz")})
    ASSERT_EQ(::mknod((scratch.path() + "/" + name).c_str(), S_IFREG | 0644, 0), 0);
  list.refresh();
  std::vector<Text> refreshed;
  for (int place = 0; place < list.entryCount(); ++place)
    refreshed.push_back(list.entryText(place));
  ASSERT_EQ(refreshed.size(), static_cast<size_t>(count));
  list.setPath(test.dir.path());
  list.setPath(scratch.path());
  ASSERT_EQ(list.entryCount(), count);
  for (int place = 0; place < count; ++place)
    if (list.entryText(place) != refreshed[static_cast<size_t>(place)]) {
      ADD_FAILURE() << "at " << place << ": " << refreshed[static_cast<size_t>(place)]
                    << ", read afresh " << list.entryText(place);
      break;
    }
}

// Past 65,536 entries a 16-bit count or row would wrap.
TEST(LargeDirectory, TheFileListShowsAndSelectsEveryFilePastSixteenBits) {
  expectEveryFileListed(70000);
}

// A million is the size the lists are made for. Where size_t is 32 bits every count and
// index of the store is at its narrowest; elsewhere the 70,000 above and the list timings of
// the benchmarks cover it, unless asked for.
TEST(LargeDirectory, TheFileListShowsAndSelectsAMillionFiles) {
  if (sizeof(size_t) > 4 && !std::getenv("TARNWICK_MILLION_FILES"))
    GTEST_SKIP() << "a million files are listed on 32-bit builds (or set TARNWICK_MILLION_FILES)";
  expectEveryFileListed(1000000);
}

TEST(LargeDirectory, TheDirectoryListShowsEverySubdirectory) {
  constexpr int kCount = 70000;
  TestProgram test;
  ScratchDirectory scratch(test.dir);
  const Text& path = scratch.path();
  makeEntries(path, "Dir", kCount, true);
  auto& list = test.main().Dir1;
  list.setPath(path);

  const int chain = list.entryCount() - kCount;
  ASSERT_GT(chain, 0) << "the chain down to the directory, then its subdirectories";
  EXPECT_EQ(list.entryPath(chain - 1), path);
  for (const int place : {0, 65535, 65536, kCount - 1})
    EXPECT_EQ(list.entryPath(chain + place), path + "/" + entryName("Dir", place));
  EXPECT_EQ(shownModel(list).rowCount(), chain + kCount);
}

}  // namespace
