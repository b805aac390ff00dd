#include "platform/files/OffThreadFileServices.h"

#include "platform/files/OffThread.h"
#include "platform/files/PosixFileServices.h"

namespace platform {
namespace {

// Hands each report of the copy to the progress on the thread that waits for it, and its
// answer back; the copy waits for the answer, so Stop takes effect where it would in place.
class ProgressOnWaitingThread : public CopyProgress {
 public:
  explicit ProgressOnWaitingThread(CopyProgress* progress) : progress_(progress) {}
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    CopyProgress* progress = progress_;
    return askWaitingThread([progress, bytesCopied, totalBytes] {
      return progress->advanced(bytesCopied, totalBytes);
    });
  }

 private:
  CopyProgress* progress_;
};

}  // namespace

OffThreadFileServices::OffThreadFileServices(Maker make)
    : make_(make ? std::move(make) : [] { return std::make_shared<PosixFileServices>(); }),
      services_(make_()) {}

template <typename Call>
auto OffThreadFileServices::run(const Text& context, Call call) {
  bool leftBehind = false;
  OffThreadOptions options;
  options.leftBehind = &leftBehind;
  try {
    return runOffThread(
        context, [services = services_, call = std::move(call)] { return call(*services); },
        options);
  } catch (...) {
    if (leftBehind) services_ = make_();
    throw;
  }
}

FileStamp OffThreadFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                          CopyProgress* progress, CopyPurpose purpose) {
  return run("Copy " + sourcePath + " to " + destinationPath,
             [sourcePath, destinationPath, progress, purpose](FileServices& services) {
               ProgressOnWaitingThread onWaitingThread(progress);
               return services.copyFile(sourcePath, destinationPath,
                                        progress ? &onWaitingThread : nullptr, purpose);
             });
}

void OffThreadFileServices::deleteFile(const Text& path) {
  run("Delete " + path, [path](FileServices& services) { services.deleteFile(path); });
}

void OffThreadFileServices::deleteCopiedFile(const Text& path, const FileStamp& copied) {
  run("Delete " + path,
      [path, copied](FileServices& services) { services.deleteCopiedFile(path, copied); });
}

void OffThreadFileServices::renameFile(const Text& oldPath, const Text& newPath) {
  run("Rename " + oldPath + " to " + newPath,
      [oldPath, newPath](FileServices& services) { services.renameFile(oldPath, newPath); });
}

}  // namespace platform
