#include "support/RecordingFileServices.h"

#include "platform/Failure.h"

namespace testing_support {

void RecordingFileServices::record(const Text& call) {
  calls_.push_back(call);
  if (static_cast<int>(calls_.size()) == failAt_) throw platform::Failure("failure on cue");
}

void RecordingFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                     platform::CopyProgress* progress,
                                     platform::CopyPurpose purpose) {
  record("copy " + sourcePath + " " + destinationPath);
  real_.copyFile(sourcePath, destinationPath, progress, purpose);
}

void RecordingFileServices::deleteFile(const Text& path) {
  record("delete " + path);
  real_.deleteFile(path);
}

void RecordingFileServices::renameFile(const Text& oldPath, const Text& newPath) {
  record("rename " + oldPath + " " + newPath);
  real_.renameFile(oldPath, newPath);
}

}  // namespace testing_support
