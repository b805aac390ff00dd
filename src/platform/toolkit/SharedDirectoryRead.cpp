#include "platform/toolkit/SharedDirectoryRead.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

namespace platform {
namespace {

struct KeptFiles {
  Text path;
  DirectorySnapshot snapshot;
  std::shared_ptr<NameList> files;  // sorted when first taken
  bool sorted = false;
};

std::shared_ptr<KeptFiles>& keptFiles() {
  static std::shared_ptr<KeptFiles> kept;
  return kept;
}

}  // namespace

std::vector<Text> keepFilesOfRead(const Text& path, DirectoryContents contents) {
  contents.subdirectories.sortForDisplay();
  std::vector<Text> subdirectories;
  subdirectories.reserve(contents.subdirectories.size());
  for (size_t index = 0; index < contents.subdirectories.size(); ++index)
    subdirectories.emplace_back(contents.subdirectories[index]);
  keptFiles() = std::make_shared<KeptFiles>(
      KeptFiles{path, contents.snapshot, std::make_shared<NameList>(std::move(contents.files))});
  QTimer::singleShot(0, qApp, [] { keptFiles().reset(); });
  return subdirectories;
}

std::shared_ptr<const NameList> takeKeptFiles(const Text& path, DirectoryIdentity* identity) {
  // Held here: the look at the directory may wait on its drive, and the event loop that turns
  // meanwhile drops what was kept.
  const std::shared_ptr<KeptFiles> kept = keptFiles();
  if (!kept || kept->path != path || !unchangedSince(path, kept->snapshot)) return nullptr;
  if (!kept->sorted) {
    kept->files->sortForDisplay();
    kept->sorted = true;
  }
  if (identity) *identity = kept->snapshot.identity;
  return kept->files;
}

}  // namespace platform
