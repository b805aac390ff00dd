/*
 * Puts a recording layer in front of the real file services. Copies, deletions and renames first
 * pass through record, which notes the call, may run another process's work and may throw, and
 * only then reach the real services. Transfers skip that list and keep their own counters.
 */
#include "support/RecordingFileServices.h"

#include <utility>

#include "platform/Failure.h"

namespace testing_support {

namespace {

// Hands every report on, running the work once at the first.
class ProgressWithMeanwhile : public platform::CopyProgress {
 public:
  ProgressWithMeanwhile(platform::CopyProgress* inner, std::function<void()> meanwhile)
      : inner_(inner), meanwhile_(std::move(meanwhile)) {}
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    // The work is taken out of the member before it runs, so later reports, even one made while it
    // runs, find nothing left to start.
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    return !inner_ || inner_->advanced(bytesCopied, totalBytes);
  }

 private:
  platform::CopyProgress* inner_;
  std::function<void()> meanwhile_;
};

}  // namespace

void RecordingFileServices::record(const Text& call) {
  calls_.push_back(call);
  // The call is counted before anything else happens, so a call that fails on cue still stands in
  // the list. With failAtCall(2), the second call is recorded and then throws before the real
  // service sees it; the default 0 matches no call.
  const int k = static_cast<int>(calls_.size());
  if (k == meanwhileAt_ && meanwhile_) std::exchange(meanwhile_, nullptr)();
  if (k == failAt_) throw platform::Failure("failure on cue");
}

platform::FileStamp RecordingFileServices::copyFile(const Text& sourcePath,
                                                    const Text& destinationPath,
                                                    platform::CopyProgress* progress,
                                                    platform::CopyPurpose purpose) {
  record("copy " + sourcePath + " " + destinationPath);
  if (!insideCopy_) return real_.copyFile(sourcePath, destinationPath, progress, purpose);
  // Taking the work out here ties it to this one copy: if the copy reports no progress, the work
  // is dropped, not kept for the next one.
  ProgressWithMeanwhile withMeanwhile(progress, std::exchange(insideCopy_, nullptr));
  return real_.copyFile(sourcePath, destinationPath, &withMeanwhile, purpose);
}

void RecordingFileServices::deleteCopiedFile(const Text& path, const platform::FileStamp& copied) {
  record("delete " + path);
  real_.deleteCopiedFile(path, copied);
}

void RecordingFileServices::deleteFile(const Text& path) {
  record("delete " + path);
  real_.deleteFile(path);
}

void RecordingFileServices::renameFile(const Text& oldPath, const Text& newPath) {
  record("rename " + oldPath + " " + newPath);
  real_.renameFile(oldPath, newPath);
}

void RecordingFileServices::beginTransfer() {
  ++transfersBegun_;
  real_.beginTransfer();
}

void RecordingFileServices::commitTransfer() {
  ++commits_;
  // Taken before the work inside the commit runs, so calls recorded by that work are not counted.
  callsBeforeCommit_ = calls_.size();
  if (insideCommit_) std::exchange(insideCommit_, nullptr)();
  real_.commitTransfer();
  if (failCommit_) throw platform::Failure("commit failure on cue");
}

}  // namespace testing_support
