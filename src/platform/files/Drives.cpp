#include "platform/files/Drives.h"

#include <unistd.h>

#include <QStorageInfo>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace platform {
namespace {

bool isUnder(const Text& path, const Text& mountPoint) {
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  return path == mountPoint ||
         (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
          path[mountPoint.size()] == '/');
}

bool isPseudoFileSystem(std::string_view type) {
  static constexpr std::array<std::string_view, 22> kPseudo = {
      "proc",       "sysfs",     "cgroup",     "cgroup2",        "devpts",   "mqueue",
      "debugfs",    "tracefs",   "securityfs", "pstore",         "bpf",      "configfs",
      "fusectl",    "hugetlbfs", "autofs",     "binfmt_misc",    "efivarfs", "devtmpfs",
      "rpc_pipefs", "nsfs",      "ramfs",      "fuse.gvfsd-fuse"};
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

bool isSystemPlace(const Text& mountPoint) {
  for (const char* place : {"/proc", "/sys", "/dev", "/run"})
    if (isUnder(mountPoint, place)) return !isUnder(mountPoint, "/run/media");
  return false;
}

}  // namespace

Text driveText(const Text& mountPoint, const Text& label, const Text& type) {
  return mountPoint + " [" + (label.empty() ? type : label) + "]";
}

std::vector<Drive> SystemDrives::drives() {
  std::vector<Drive> found;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const Text mountPoint = volume.rootPath().toStdString();
    const Text type = volume.fileSystemType().toStdString();
    if (mountPoint != "/" && (isPseudoFileSystem(type) || isSystemPlace(mountPoint))) continue;
    if (std::any_of(found.begin(), found.end(),
                    [&](const Drive& drive) { return drive.mountPoint == mountPoint; }))
      continue;
    found.push_back({mountPoint, driveText(mountPoint, volume.name().toStdString(), type)});
  }
  if (std::none_of(found.begin(), found.end(), [](const Drive& d) { return d.mountPoint == "/"; }))
    found.insert(found.begin(), {"/", driveText("/", "", "root")});
  std::sort(found.begin(), found.end(),
            [](const Drive& a, const Drive& b) { return a.mountPoint < b.mountPoint; });
  return found;
}

Text workingDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? Text("/") : normalizedPath(path.string());
}

std::optional<Drive> driveHolding(const std::vector<Drive>& drives, const Text& path) {
  std::optional<Drive> deepest;
  for (const Drive& drive : drives)
    if (isUnder(path, drive.mountPoint) &&
        (!deepest || drive.mountPoint.size() > deepest->mountPoint.size()))
      deepest = drive;
  return deepest;
}

Text currentDirectoryOf(const std::vector<Drive>& drives, const Drive& drive) {
  const auto holder = driveHolding(drives, workingDirectory());
  if (holder && holder->mountPoint == drive.mountPoint) return workingDirectory();
  return drive.mountPoint;
}

Text normalizedPath(const Text& path) {
  std::filesystem::path absolute(path);
  if (!absolute.is_absolute()) absolute = std::filesystem::path(workingDirectory()) / absolute;
  Text clean = absolute.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

}  // namespace platform
