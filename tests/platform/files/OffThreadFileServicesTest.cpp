/*
 * Moves files through OffThreadFileServices and checks what is left on disk, which failures come
 * back and on which thread progress is told. The fixture and the wrapper share one services
 * object, so a test can plant work in it that runs just before the source is deleted. The wrapper
 * gets that object from a factory, which reads the fixture's member when called.
 */
#include "platform/files/OffThreadFileServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using platform::Text;
using testing_support::TempDir;

// The real services, with another program's work put between a move's copy and its delete.
class ServicesWithWorkBeforeDelete : public platform::PosixFileServices {
 public:
  void deleteCopiedFile(const Text& path, const platform::FileStamp& copied) override {
    // The hook is emptied before it runs, so it runs for one delete only; later deletes go
    // straight to the real one.
    if (beforeDelete) std::exchange(beforeDelete, nullptr)();
    PosixFileServices::deleteCopiedFile(path, copied);
  }
  std::function<void()> beforeDelete;
};

// Keeps the last report and the threads it was told on.
class HeardProgress : public platform::CopyProgress {
 public:
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    copied = bytesCopied;
    total = totalBytes;
    threads.insert(std::this_thread::get_id());
    return true;
  }
  std::uint64_t copied = 0;
  std::uint64_t total = 0;
  std::set<std::thread::id> threads;
};

class OffThreadMove : public testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<ServicesWithWorkBeforeDelete> services =
      std::make_shared<ServicesWithWorkBeforeDelete>();
  // Declared after services, so it is destroyed before the fixture lets go of the object it was
  // given.
  platform::OffThreadFileServices files{[this] {
    return services;
  }};
  // Three pieces of progress, the last told once the call is back.
  const std::string content = std::string((2 << 20) + 1, 'm');
};

TEST_F(OffThreadMove, PutsTheCopyInPlaceThenDeletesTheSourceTellingProgressOnTheCaller) {
  dir.createFile("source", content);
  dir.createDir("to");
  HeardProgress progress;
  files.moveFile(dir.pathOf("source"), dir.pathOf("to/source"), &progress);
  EXPECT_FALSE(dir.exists("source"));
  EXPECT_EQ(dir.read("to/source"), content);
  EXPECT_EQ(progress.copied, content.size());
  EXPECT_EQ(progress.total, content.size());
  // Equality with a set of one proves that no report came from another thread.
  EXPECT_EQ(progress.threads, std::set{std::this_thread::get_id()});
}

TEST_F(OffThreadMove, AFileSavedAtTheSourceAfterItsCopyStays) {
  dir.createFile("source", content);
  dir.createDir("to");
  // By now the copy is complete, so the new content exists only at the source. Deleting it would
  // lose it, hence the failure expected below.
  services->beforeDelete = [this] {
    dir.createFile("source", "saved meanwhile");
  };
  EXPECT_THROW(files.moveFile(dir.pathOf("source"), dir.pathOf("to/source")), platform::Failure);
  EXPECT_EQ(dir.read("source"), "saved meanwhile");
  EXPECT_EQ(dir.read("to/source"), content);
}

TEST_F(OffThreadMove, AFailedCopyDeletesNothing) {
  dir.createFile("source", content);
  // The directory "missing" is never made, so the copy has nowhere to go and the source must
  // survive.
  EXPECT_THROW(files.moveFile(dir.pathOf("source"), dir.pathOf("missing/source")),
               platform::Failure);
  EXPECT_EQ(dir.read("source"), content);
}

}  // namespace
