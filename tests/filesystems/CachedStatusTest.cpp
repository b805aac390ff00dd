// Moves out of a FUSE view whose kernel caches remember a file's status: bindfs with its
// default caches and with long ones. The check before a move deletes its source must see the
// file as it stands, not as the cache remembers it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "faults/Faults.h"
#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using filesystems::Text;

struct Caches {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const Caches& caches, std::ostream* out) {
  *out << caches.name;
}

class CachedStatus : public testing::TestWithParam<Caches> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
    share = work.createDir("share");
    view = work.createDir("view");
    local = work.createDir("local");
    std::string whyNot;
    mounted = filesystems::BindfsView::mount(share, view, GetParam().options, whyNot);
    if (!mounted) GTEST_SKIP() << whyNot;
  }

  // A move of one file as the transfer makes it: the copy, then the delete of what was copied.
  // True when the source was deleted.
  bool move(const Text& source, const Text& destination) {
    try {
      const platform::FileStamp copied =
          files.copyFile(source, destination, nullptr, platform::CopyPurpose::Move);
      if (afterCopy) afterCopy();
      files.deleteCopiedFile(source, copied);
      return true;
    } catch (const platform::Failure& failure) {
      std::printf("refused: %s\n", failure.what());
      return false;
    }
  }

  testing_support::TempDir work;
  Text share, view, local;
  std::unique_ptr<filesystems::BindfsView> mounted;
  platform::PosixFileServices files;
  std::function<void()> afterCopy;
};

// The view mirrors the very directory the file is moved into: the copy replaces the file,
// and the source the view shows is that new copy, which must not be deleted.
TEST_P(CachedStatus, AMoveOutOfAViewIntoTheDirectoryItMirrorsKeepsTheFile) {
  testing_support::writeFile(share + "/thesis.txt", "chapter one");
  // Looked at first, as the list shows it: the cache now holds its status.
  struct stat seen {};
  ASSERT_EQ(::stat((view + "/thesis.txt").c_str(), &seen), 0);

  EXPECT_FALSE(move(view + "/thesis.txt", share + "/thesis.txt"));

  EXPECT_EQ(testing_support::readFile(share + "/thesis.txt"), "chapter one");
}

// Another user's editor saves a newer version on the share right after the copy landed; the
// move must keep it.
TEST_P(CachedStatus, AVersionSavedByAnotherUserAfterTheCopyStays) {
  testing_support::writeFile(share + "/doc", "old version");
  ASSERT_EQ(::chown(share.c_str(), faults::nobodyUid(), faults::nobodyGid()), 0);
  ASSERT_EQ(::chown((share + "/doc").c_str(), faults::nobodyUid(), faults::nobodyGid()), 0);
  std::string whyNot;
  afterCopy = [&] {
    const std::optional<bool> saved = faults::asNobody(
        [&] {
          const Text next = share + "/.doc.swp";
          FILE* out = std::fopen(next.c_str(), "w");
          if (!out) return false;
          std::fputs("new version", out);
          return std::fclose(out) == 0 && std::rename(next.c_str(), (share + "/doc").c_str()) == 0;
        },
        whyNot);
    ASSERT_TRUE(saved && *saved) << whyNot;
  };

  EXPECT_FALSE(move(view + "/doc", local + "/doc"));

  EXPECT_EQ(testing_support::readFile(share + "/doc"), "new version");
  EXPECT_EQ(testing_support::readFile(local + "/doc"), "old version");
}

// Nothing changed: the move goes through and deletes the source, caches or not.
TEST_P(CachedStatus, AnUnchangedFileIsMovedAsEver) {
  testing_support::writeFile(share + "/plain", "plain");

  EXPECT_TRUE(move(view + "/plain", local + "/plain"));

  EXPECT_FALSE(testing_support::pathExists(share + "/plain"));
  EXPECT_EQ(testing_support::readFile(local + "/plain"), "plain");
}

INSTANTIATE_TEST_SUITE_P(Bindfs, CachedStatus,
                         testing::Values(Caches{"DefaultCaches", {}},
                                         Caches{"LongCaches",
                                                {"-o", "attr_timeout=30,entry_timeout=30"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
