#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files/FileServices.h"

namespace platform {

// File services whose every call runs off the calling thread (runOffThread), so that the
// window thread never waits on a drive: it keeps painting, Stop stays live, and a call that
// gets no answer in time fails as a drive that is not ready. A copy's progress is told on the
// calling thread, as the copy makes it, its last report once the copy is back. A call left behind
// keeps the services it ran on; the calls after it run on a fresh set, so none of them shares state
// with one that may still run.
class OffThreadFileServices : public FileServices {
 public:
  using Maker = std::function<std::shared_ptr<FileServices>()>;
  // By default over PosixFileServices.
  explicit OffThreadFileServices(Maker make = {});

  FileStamp copyFile(const Text& sourcePath, const Text& destinationPath,
                     CopyProgress* progress = nullptr,
                     CopyPurpose purpose = CopyPurpose::Copy) override;
  void deleteFile(const Text& path) override;
  void deleteCopiedFile(const Text& path, const FileStamp& copied) override;
  // The copy and its delete in one call: a hand-over to another thread and back costs a
  // small file's move a good part of its time.
  void moveFile(const Text& sourcePath, const Text& destinationPath,
                CopyProgress* progress = nullptr) override;
  void renameFile(const Text& oldPath, const Text& newPath) override;
  DirectoryHold holdDirectories() override;
  // Kept for the next copy or move, which hands it on to the services in its own call.
  void foreseeNextCopy(const Text& sourcePath, const Text& destinationPath) override;
  void beginTransfer() override;
  // Gets a minute: a commit may wait for all the file system has yet to write, also what
  // other programs wrote.
  void commitTransfer() override;

  struct Inner;

 private:
  template <typename Call>
  auto run(const Text& context, Call call, std::chrono::milliseconds answerTime = {});

  Maker make_;
  std::shared_ptr<Inner> inner_;
  std::shared_ptr<Inner> transfer_;  // the services the transfer under way began on
  std::optional<std::pair<Text, Text>> foreseen_;
};

}  // namespace platform
