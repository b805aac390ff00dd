#pragma once

#include <functional>
#include <vector>

#include "platform/files/OffThreadFileServices.h"

namespace testing_support {

using platform::Text;

// The real file services, each call off the window thread as the program makes it, with every call
// recorded in order ("copy A B", "delete A", "rename A B"), and a failure on cue at the k-th call
// (counted from 1), which then touches nothing. Another process's work can be put at a moment of
// the program's: just before a call, or inside the next copy, at its first report of progress.
class RecordingFileServices : public platform::FileServices {
 public:
  platform::FileStamp copyFile(
      const Text& sourcePath, const Text& destinationPath,
      platform::CopyProgress* progress = nullptr,
      platform::CopyPurpose purpose = platform::CopyPurpose::Copy) override;
  void deleteFile(const Text& path) override;
  void deleteCopiedFile(const Text& path, const platform::FileStamp& copied) override;
  void renameFile(const Text& oldPath, const Text& newPath) override;
  platform::DirectoryHold holdDirectories() override { return real_.holdDirectories(); }
  // Handed on, not recorded: it changes nothing that can be seen.
  void foreseeNextCopy(const Text& sourcePath, const Text& destinationPath) override {
    real_.foreseeNextCopy(sourcePath, destinationPath);
  }
  // Neither is among the calls: a transfer's commit is told by the counts below.
  void beginTransfer() override;
  void commitTransfer() override;

  void failAtCall(int k) { failAt_ = k; }
  void beforeCall(int k, std::function<void()> meanwhile) {
    meanwhileAt_ = k;
    meanwhile_ = std::move(meanwhile);
  }
  void insideNextCopy(std::function<void()> meanwhile) { insideCopy_ = std::move(meanwhile); }
  const std::vector<Text>& calls() const { return calls_; }

  // The commit fails on cue, once the real one is done; the work runs inside it first.
  void failCommit() { failCommit_ = true; }
  void insideCommit(std::function<void()> meanwhile) { insideCommit_ = std::move(meanwhile); }
  int transfersBegun() const { return transfersBegun_; }
  int commits() const { return commits_; }
  // How many calls stood before the last commit.
  size_t callsBeforeCommit() const { return callsBeforeCommit_; }

 private:
  void record(const Text& call);

  platform::OffThreadFileServices real_;
  std::vector<Text> calls_;
  int failAt_ = 0;
  int meanwhileAt_ = 0;
  std::function<void()> meanwhile_;
  std::function<void()> insideCopy_;
  bool failCommit_ = false;
  std::function<void()> insideCommit_;
  int transfersBegun_ = 0;
  int commits_ = 0;
  size_t callsBeforeCommit_ = 0;
};

}  // namespace testing_support
