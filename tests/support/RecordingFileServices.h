#pragma once

#include <vector>

#include "platform/files/PosixFileServices.h"

namespace testing_support {

using platform::Text;

// The real file services, with every call recorded in order ("copy A B", "delete A",
// "rename A B"), and a failure on cue at the k-th call (counted from 1), which then
// touches nothing.
class RecordingFileServices : public platform::FileServices {
 public:
  void copyFile(const Text& sourcePath, const Text& destinationPath,
                platform::CopyProgress* progress = nullptr,
                platform::CopyPurpose purpose = platform::CopyPurpose::Copy) override;
  void deleteFile(const Text& path) override;
  void renameFile(const Text& oldPath, const Text& newPath) override;

  void failAtCall(int k) { failAt_ = k; }
  const std::vector<Text>& calls() const { return calls_; }

 private:
  void record(const Text& call);

  platform::PosixFileServices real_;
  std::vector<Text> calls_;
  int failAt_ = 0;
};

}  // namespace testing_support
