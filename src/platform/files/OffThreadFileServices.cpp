#include "platform/files/OffThreadFileServices.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Failure.h"
#include "platform/files/OffThread.h"
#include "platform/files/PosixFileServices.h"

namespace platform {
namespace {

// The report that a copy has come to the end of its data, kept for the waiting thread to
// hear once the call is back.
struct FinalReport {
  bool pending = false;
  std::uint64_t bytesCopied = 0;
  std::uint64_t totalBytes = 0;
};

// Hands each report of the copy to the progress on the thread that waits for it, and its
// answer back; the copy waits for the answer, so Stop takes effect where it would in place.
// All but the last: once the data is copied, only the flushes are left, and the wait serves
// Stop through its pump while they last, so that report waits for the call's end. A trip to
// the waiting thread and back costs two thread switches, which a copy of a small file feels.
class ProgressOnWaitingThread : public CopyProgress {
 public:
  ProgressOnWaitingThread(CopyProgress* progress, FinalReport& final)
      : progress_(progress), final_(final) {}
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    if (bytesCopied >= totalBytes) {
      final_ = {true, bytesCopied, totalBytes};
      return !callAbandoned();
    }
    final_.pending = false;
    CopyProgress* progress = progress_;
    return askWaitingThread([progress, bytesCopied, totalBytes] {
      return progress->advanced(bytesCopied, totalBytes);
    });
  }

 private:
  CopyProgress* progress_;
  FinalReport& final_;
};

// The copy is whole and in place: a Stop given now has nothing of it left to stop, and the
// progress keeps it for the next file.
void handOverFinalReport(CopyProgress* progress, const FinalReport& final) {
  if (progress && final.pending) progress->advanced(final.bytesCopied, final.totalBytes);
}

void foresee(FileServices& services, const std::optional<std::pair<Text, Text>>& next) {
  if (next) services.foreseeNextCopy(next->first, next->second);
}

constexpr auto kCommitAnswerTime = std::chrono::seconds(60);

}  // namespace

// One set of services and the holds taken on it. Once a call on it has been left behind, its
// holds are kept until that call is done with it: the directories they keep open may be the
// very ones the stuck call still acts in, and a descriptor closed under it could come back as
// another directory's.
struct OffThreadFileServices::Inner {
  explicit Inner(std::shared_ptr<FileServices> made) : services(std::move(made)) {}
  std::shared_ptr<FileServices> services;
  std::mutex mutex;
  bool callLeftBehind = false;
  std::vector<std::shared_ptr<DirectoryHold>> keptHolds;  // go before the services
};

OffThreadFileServices::OffThreadFileServices(Maker make)
    : make_(make ? std::move(make) : [] { return std::make_shared<PosixFileServices>(); }),
      inner_(std::make_shared<Inner>(make_())) {}

template <typename Call>
auto OffThreadFileServices::run(const Text& context, Call call,
                                std::chrono::milliseconds answerTime) {
  bool leftBehind = false;
  OffThreadOptions options;
  options.answerTime = answerTime;
  options.leftBehind = &leftBehind;
  try {
    return runOffThread(
        context, [inner = inner_, call = std::move(call)] { return call(*inner->services); },
        options);
  } catch (...) {
    if (leftBehind) {
      {
        const std::lock_guard guard(inner_->mutex);
        inner_->callLeftBehind = true;
      }
      inner_ = std::make_shared<Inner>(make_());
    }
    throw;
  }
}

FileStamp OffThreadFileServices::copyFile(const Text& sourcePath, const Text& destinationPath,
                                          CopyProgress* progress, CopyPurpose purpose) {
  auto final = std::make_shared<FinalReport>();
  const FileStamp copied =
      run("Copy " + sourcePath + " to " + destinationPath,
          [sourcePath, destinationPath, progress, purpose, final,
           next = std::exchange(foreseen_, std::nullopt)](FileServices& services) {
            foresee(services, next);
            ProgressOnWaitingThread onWaitingThread(progress, *final);
            return services.copyFile(sourcePath, destinationPath,
                                     progress ? &onWaitingThread : nullptr, purpose);
          });
  handOverFinalReport(progress, *final);
  return copied;
}

void OffThreadFileServices::moveFile(const Text& sourcePath, const Text& destinationPath,
                                     CopyProgress* progress) {
  auto final = std::make_shared<FinalReport>();
  run("Move " + sourcePath + " to " + destinationPath,
      [sourcePath, destinationPath, progress, final,
       next = std::exchange(foreseen_, std::nullopt)](FileServices& services) {
        foresee(services, next);
        ProgressOnWaitingThread onWaitingThread(progress, *final);
        services.moveFile(sourcePath, destinationPath, progress ? &onWaitingThread : nullptr);
      });
  handOverFinalReport(progress, *final);
}

void OffThreadFileServices::deleteFile(const Text& path) {
  run("Delete " + path, [path](FileServices& services) { services.deleteFile(path); });
}

void OffThreadFileServices::deleteCopiedFile(const Text& path, const FileStamp& copied) {
  run("Delete " + path,
      [path, copied](FileServices& services) { services.deleteCopiedFile(path, copied); });
}

DirectoryHold OffThreadFileServices::holdDirectories() {
  auto hold = std::make_shared<DirectoryHold>(inner_->services->holdDirectories());
  return DirectoryHold([inner = inner_, hold]() mutable {
    const std::lock_guard guard(inner->mutex);
    if (inner->callLeftBehind) inner->keptHolds.push_back(std::move(hold));
    hold.reset();
  });
}

void OffThreadFileServices::foreseeNextCopy(const Text& sourcePath, const Text& destinationPath) {
  foreseen_.emplace(sourcePath, destinationPath);
}

void OffThreadFileServices::beginTransfer() {
  foreseen_.reset();
  transfer_ = inner_;
  inner_->services->beginTransfer();
}

void OffThreadFileServices::commitTransfer() {
  foreseen_.reset();
  const std::shared_ptr<Inner> transfer = std::exchange(transfer_, nullptr);
  if (!transfer) return;
  {
    // Its state is the stuck call's too; the file systems commit on their own meanwhile.
    const std::lock_guard guard(transfer->mutex);
    if (transfer->callLeftBehind) throw Failure("Commit the transfer", kNoAnswer);
  }
  run(
      "Commit the transfer", [](FileServices& services) { services.commitTransfer(); },
      kCommitAnswerTime);
}

void OffThreadFileServices::renameFile(const Text& oldPath, const Text& newPath) {
  run("Rename " + oldPath + " to " + newPath,
      [oldPath, newPath](FileServices& services) { services.renameFile(oldPath, newPath); });
}

}  // namespace platform
