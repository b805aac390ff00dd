/*
 * Turns the mount table into the list of drives a user can choose from, each with a mount point
 * and a text to show. SystemDrives::drives() reads the table, asks udev for the label and type of
 * each block device, and hands both to drivesShown(), which works on its arguments alone: it drops
 * covered mounts, puts the one holding the working directory first, filters the rest and words the
 * texts. DriveSource keeps the last list, so known() reads only when there is none yet. The path
 * helpers compare text, so they expect absolute paths without a trailing slash, as
 * normalizedPath() makes them.
 */
#include "platform/files/Drives.h"

#include <libmount/libmount.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "platform/Failure.h"

namespace platform {
namespace {

bool isPseudoFileSystem(std::string_view type) {
  // The size must match the number of names: a slot left over would be an empty name and would
  // match a mount whose type is empty. Types are compared whole, so a FUSE driver needs its full
  // "fuse." name here.
  static constexpr std::array<std::string_view, 31> kPseudo = {"proc",
                                                               "sysfs",
                                                               "cgroup",
                                                               "cgroup2",
                                                               "devpts",
                                                               "mqueue",
                                                               "debugfs",
                                                               "tracefs",
                                                               "securityfs",
                                                               "pstore",
                                                               "bpf",
                                                               "configfs",
                                                               "fusectl",
                                                               "hugetlbfs",
                                                               "autofs",
                                                               "binfmt_misc",
                                                               "efivarfs",
                                                               "devtmpfs",
                                                               "rpc_pipefs",
                                                               "nsfs",
                                                               "ramfs",
                                                               "selinuxfs",
                                                               "nfsd",
                                                               "sunrpc",
                                                               "fuse.gvfsd-fuse",
                                                               "fuse.portal",
                                                               "fuse.lxcfs",
                                                               "overlay",
                                                               "aufs",
                                                               "fuse-overlayfs",
                                                               "fuse.fuse-overlayfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

// Places the system keeps its own mounts in; /run/media is the exception, the place where
// removable drives appear.
bool isSystemPlace(const Text& mountPoint) {
  // Has to come before the loop, whose "/run" would otherwise take in "/run/media" as well.
  if (liesOn(mountPoint, "/run/media")) return false;
  for (const char* place :
       {"/boot", "/dev", "/efi", "/etc", "/proc", "/run", "/snap", "/sys", "/usr", "/var", "/bin",
        "/sbin", "/lib", "/lib32", "/lib64", "/opt", "/srv"})
    if (liesOn(mountPoint, place)) return true;
  return false;
}

// Strictly below: the directory itself does not count, so a file system mounted as the home or as
// /media itself does not pass by this test.
bool isBelow(const Text& path, const Text& directory) {
  return path != directory && liesOn(path, directory);
}

bool isLoopBackedImage(const Mount& mount) {
  return mount.type == "squashfs" && mount.source.rfind("/dev/loop", 0) == 0;
}

bool isFuse(const Mount& mount) {
  return mount.type == "fuse" || mount.type == "fuseblk" || mount.type.rfind("fuse.", 0) == 0;
}

// The first rule that fits decides, so the order matters. The root comes first because its type
// may be one refused further down, such as overlay. The home comes before the system places, or
// drives below /var/home would be lost to "/var". An empty home or "/" is passed over, since every
// other mount point lies below "/".
bool recognised(const Mount& mount, const DriveViewer& viewer) {
  if (mount.mountPoint == "/") return true;
  // A mount inside a hidden directory was hidden on purpose.
  if (mount.mountPoint.find("/.") != Text::npos) return false;
  if (isPseudoFileSystem(mount.type) || isLoopBackedImage(mount)) return false;
  // The user's own mounts, also where the home itself lies in a place of the system's, as
  // /var/home does on image-based systems.
  if (!viewer.home.empty() && viewer.home != "/" && isBelow(mount.mountPoint, viewer.home))
    return true;
  if (isSystemPlace(mount.mountPoint)) return false;
  if (isBelow(mount.mountPoint, "/media") || isBelow(mount.mountPoint, "/run/media") ||
      liesOn(mount.mountPoint, "/mnt"))
    return true;
  // Anywhere else only a FUSE mount of the viewer's own counts. A mount without a user_id has no
  // value to compare and so never equals the viewer's.
  return isFuse(mount) && mount.userId == viewer.uid;
}

// A second mount of a directory that a listed drive already shows.
bool bindOfListed(const Mount& mount, const std::vector<const Mount*>& listed) {
  // Both the device and the root within it must fit: with "/" of a device listed, a mount of its
  // "/photos" is a repeat, while roots "/@" and "/@home" on one device stay two drives. Only
  // drives already listed are compared, so the earlier of two wins.
  return std::any_of(listed.begin(), listed.end(), [&](const Mount* other) {
    return other->device == mount.device && liesOn(mount.root, other->root);
  });
}

// The result points into the map, so the map must outlive it. Null means that the source is no
// device path or that nothing is known of the device.
const DeviceIdentity* identityOf(const Mount& mount,
                                 const std::map<Text, DeviceIdentity>& identities) {
  if (mount.source.rfind("/dev/", 0) != 0) return nullptr;
  char resolved[PATH_MAX];
  // The map's keys are resolved paths, so a source that is a symbolic link, as those in
  // /dev/mapper usually are, must be resolved the same way to be found.
  const Text device = ::realpath(mount.source.c_str(), resolved) ? Text(resolved) : mount.source;
  const auto found = identities.find(device);
  return found == identities.end() ? nullptr : &found->second;
}

// The type a user knows the file system by: the one the device holds, else the mount's own,
// without the "fuse." that a FUSE driver puts before its name.
Text typeShown(const Mount& mount, const DeviceIdentity* identity) {
  if (identity && !identity->type.empty()) return identity->type;
  // "fuse.sshfs" shows as "sshfs"; a bare "fuse." stays whole, as cutting it would leave an empty
  // type.
  if (mount.type.rfind("fuse.", 0) == 0 && mount.type.size() > 5) return mount.type.substr(5);
  return mount.type;
}

// Each drive by its label where the label is its own; where two drives would read alike, by
// label and mount point, or by the mount point alone.
std::vector<Text> textsOf(const std::vector<const Mount*>& listed,
                          const std::map<Text, DeviceIdentity>& identities) {
  std::vector<Text> texts, plain;
  for (const Mount* mount : listed) {
    const DeviceIdentity* identity = identityOf(*mount, identities);
    const Text label = identity ? identity->label : Text();
    texts.push_back(driveText(mount->mountPoint, label, typeShown(*mount, identity)));
    plain.push_back(driveText(mount->mountPoint, "", typeShown(*mount, identity)));
  }
  // Compared in place of texts, which the loop rewrites: once the first of two alike drives had
  // its mount point added, the second would seem to be the only one of its name.
  const std::vector<Text> labelled = texts;
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto alike = [&](const Text& text) {
      size_t count = 0;
      // A drive counts itself once, so only a count above one means a clash. The plain texts count
      // too, because a label may read like another drive's mount point.
      for (size_t j = 0; j < texts.size(); ++j) count += labelled[j] == text || plain[j] == text;
      return count;
    };
    // The two texts differ only where there is a label, so the identity below cannot be null. Two
    // ext4 drives labelled "Data" on /mnt/a and /mnt/b both begin as "Data [ext4]" and become
    // "Data (/mnt/a) [ext4]" and "Data (/mnt/b) [ext4]".
    if (labelled[i] != plain[i] && alike(labelled[i]) > 1) {
      const DeviceIdentity* identity = identityOf(*listed[i], identities);
      texts[i] = identity->label + " (" + listed[i]->mountPoint + ")" +
                 plain[i].substr(plain[i].size() - driveTypeLength(plain[i]));
    }
  }
  return texts;
}

// udev writes blanks and other bytes of a label as "\x20" in its link names.
Text decodeLabel(const Text& linkName) {
  Text label;
  for (size_t at = 0; at < linkName.size(); ++at) {
    // A backslash without "x" and two hexadecimal digits after it is kept as it is. The digit
    // checks also keep std::stoi from throwing.
    if (linkName.compare(at, 2, "\\x") == 0 && at + 3 < linkName.size() &&
        std::isxdigit(static_cast<unsigned char>(linkName[at + 2])) &&
        std::isxdigit(static_cast<unsigned char>(linkName[at + 3]))) {
      label += static_cast<char>(std::stoi(linkName.substr(at + 2, 2), nullptr, 16));
      // With the loop's own step this passes all four characters: "My\x20Disk" becomes "My Disk".
      at += 3;
    } else {
      label += linkName[at];
    }
  }
  return label;
}

Text textOrEmpty(const char* text) {
  return text ? Text(text) : Text();
}

}  // namespace

const std::vector<Drive>& DriveSource::read() {
  // Replaces the kept list, so what an earlier read() or known() returned by reference changes
  // with it. If drives() throws, the old list stays.
  known_ = drives();
  return *known_;
}

const std::vector<Drive>& DriveSource::known() {
  return known_ ? *known_ : read();
}

bool liesOn(const Text& path, const Text& mountPoint) {
  // The general test below looks for a slash right after the mount point, which for "/" would be
  // the second character: "/home" would fail it.
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  // The slash after the prefix keeps whole names apart: "/mnt/data/x" lies on "/mnt/data",
  // "/mnt/data2" does not.
  return path == mountPoint ||
         (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
          path[mountPoint.size()] == '/');
}

Text driveText(const Text& mountPoint, const Text& label, const Text& type) {
  return (label.empty() ? mountPoint : label) + " [" + type + "]";
}

// Counts the blank before the bracket, so cutting that many characters off the end leaves the bare
// name: 7 for "/mnt [ext4]". A text that does not end in a bracketed type gives 0. Must be kept in
// step with driveText().
size_t driveTypeLength(const Text& text) {
  if (text.empty() || text.back() != ']') return 0;
  const size_t open = text.rfind(" [");
  return open == Text::npos ? 0 : text.size() - open;
}

std::vector<Mount> readMountTable(const Text& path) {
  std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(),
                                                                  &mnt_unref_table);
  if (!table) throw Failure("Drives: no memory for the mount table");
  // libmount reports an error as a negative errno; a positive result carries no errno and is
  // reported as EIO.
  if (const int error = mnt_table_parse_file(table.get(), path.c_str()); error != 0)
    failWithErrno("Drives: cannot read " + path, error < 0 ? -error : EIO);
  std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> iter(mnt_new_iter(MNT_ITER_FORWARD),
                                                              &mnt_free_iter);
  std::vector<Mount> mounts;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const char* root = mnt_fs_get_root(fs);
    // The strings belong to the table, which is freed on return, so they are copied. A missing
    // root counts as "/", the whole file system, which bindOfListed() relies on.
    Mount mount{textOrEmpty(mnt_fs_get_target(fs)),
                textOrEmpty(mnt_fs_get_fstype(fs)),
                textOrEmpty(mnt_fs_get_source(fs)),
                Text(root && *root ? root : "/"),
                mnt_fs_get_devno(fs),
                std::nullopt};
    char* value = nullptr;
    size_t size = 0;
    if (mnt_fs_get_option(fs, "user_id", &value, &size) == 0 && value) {
      // The value points into the whole option string and does not end at its own end: for
      // "user_id=1000,group_id=1000" the size of 4 cuts out "1000". The owner is set only if all
      // of it reads as a number.
      const Text digits(value, size);
      char* end = nullptr;
      const unsigned long id = std::strtoul(digits.c_str(), &end, 10);
      if (!digits.empty() && end && *end == '\0') mount.userId = static_cast<uid_t>(id);
    }
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<Drive> drivesShown(const std::vector<Mount>& table, const DriveViewer& viewer,
                               const std::map<Text, DeviceIdentity>& identities) {
  // Of two mounts on one mount point only the later one is seen.
  std::vector<const Mount*> visible;
  std::set<Text> seen;
  // Walked from the end so that the first mount met on a mount point is the latest; the reversal
  // afterwards restores the table's order.
  for (auto it = table.rbegin(); it != table.rend(); ++it)
    if (seen.insert(it->mountPoint).second) visible.push_back(&*it);
  std::reverse(visible.begin(), visible.end());

  // The deepest mount that the working directory lies on: for "/srv/data/x", with "/" and
  // "/srv/data" mounted, the latter.
  const Mount* holder = nullptr;
  for (const Mount* mount : visible)
    if (liesOn(viewer.workingDirectory, mount->mountPoint) &&
        (!holder || mount->mountPoint.size() > holder->mountPoint.size()))
      holder = mount;

  std::vector<const Mount*> listed;
  // Listed without asking recognised(), so the drive the user is on is there even in a system
  // place, and first, so that a second mount of it is the one dropped.
  if (holder) listed.push_back(holder);
  for (const Mount* mount : visible)
    if (mount != holder && recognised(*mount, viewer) && !bindOfListed(*mount, listed))
      listed.push_back(mount);

  std::vector<Drive> drives;
  const std::vector<Text> texts = textsOf(listed, identities);
  for (size_t i = 0; i < listed.size(); ++i) drives.push_back({listed[i]->mountPoint, texts[i]});
  // The list always has a "/", also when the table is empty or the root was dropped as a repeat of
  // the holder.
  if (std::none_of(drives.begin(), drives.end(),
                   [](const Drive& d) { return d.mountPoint == "/"; }))
    drives.push_back({"/", driveText("/", "", "root")});
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.mountPoint < b.mountPoint; });
  return drives;
}

std::map<Text, DeviceIdentity> deviceIdentities(const std::vector<Mount>& table) {
  std::map<Text, DeviceIdentity> identities;
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
  if (!context) return identities;
  for (const Mount& mount : table) {
    if (mount.source.rfind("/dev/", 0) != 0) continue;
    char resolved[PATH_MAX];
    struct stat status {};
    // Two sources that resolve to one device are looked up once. Anything that is not a block
    // device has no file system label to ask for.
    if (!::realpath(mount.source.c_str(), resolved) || ::stat(resolved, &status) != 0 ||
        !S_ISBLK(status.st_mode) || identities.count(resolved))
      continue;
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_devnum(context.get(), 'b', status.st_rdev), &udev_device_unref);
    if (!device) continue;
    const char* encoded = udev_device_get_property_value(device.get(), "ID_FS_LABEL_ENC");
    const char* plain = udev_device_get_property_value(device.get(), "ID_FS_LABEL");
    const char* type = udev_device_get_property_value(device.get(), "ID_FS_TYPE");
    // The encoded label is preferred because udev replaces unsafe characters in the plain one,
    // while the encoded form can be turned back exactly. Both are copied here, before the device
    // that owns them is released.
    DeviceIdentity identity{encoded ? decodeLabel(encoded) : textOrEmpty(plain), textOrEmpty(type)};
    if (!identity.label.empty() || !identity.type.empty())
      identities[resolved] = std::move(identity);
  }
  return identities;
}

std::vector<Drive> SystemDrives::drives() {
  const char* home = std::getenv("HOME");
  const DriveViewer viewer{home ? normalizedPath(home) : Text(), ::getuid(), workingDirectory()};
  try {
    const std::vector<Mount> table = readMountTable();
    return drivesShown(table, viewer, deviceIdentities(table));
  } catch (const Failure&) {
    // Without a mount table the machine still has its root.
    return {{"/", driveText("/", "", "root")}};
  }
}

// Falls back to "/" when the directory cannot be told, for example because it was removed. It and
// normalizedPath() call each other, which ends because the path passed on here is absolute.
Text workingDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? Text("/") : normalizedPath(path.string());
}

// Empty when no drive holds the path. The longest mount point wins, so a path on a drive mounted
// inside another goes to the inner one.
std::optional<Drive> driveHolding(const std::vector<Drive>& drives, const Text& path) {
  std::optional<Drive> deepest;
  for (const Drive& drive : drives)
    if (liesOn(path, drive.mountPoint) &&
        (!deepest || drive.mountPoint.size() > deepest->mountPoint.size()))
      deepest = drive;
  return deepest;
}

// The working directory counts only for the deepest drive that holds it: in /mnt/usb/x, "/" still
// gives "/", although the path lies on it too.
Text currentDirectoryOf(const std::vector<Drive>& drives, const Drive& drive) {
  const auto holder = driveHolding(drives, workingDirectory());
  if (holder && holder->mountPoint == drive.mountPoint) return workingDirectory();
  return drive.mountPoint;
}

Text normalizedPath(const Text& path) {
  std::filesystem::path absolute(path);
  if (!absolute.is_absolute()) absolute = std::filesystem::path(workingDirectory()) / absolute;
  // Works on the text alone: "/media/../mnt/" becomes "/mnt" without a look at the disk, and
  // symbolic links are not followed. An empty path gives the working directory, and "/" keeps its
  // slash.
  Text clean = absolute.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

}  // namespace platform
