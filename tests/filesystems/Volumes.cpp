#include "filesystems/Volumes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "faults/Faults.h"

// The shutdown request of xfs_io's "shutdown" command; ext4 answers the same number.
#ifndef XFS_IOC_GOINGDOWN
#define XFS_IOC_GOINGDOWN _IOR('X', 125, std::uint32_t)
#endif
constexpr std::uint32_t kGoingDownWithoutLogFlush = 2;

namespace filesystems {
namespace {

struct Layout {
  Kind kind;
  const char* name;
  size_t megabytes;  // of the image or tmpfs; none for mounts over a directory
};

// Small images: mkfs.xfs takes no less than 300 MiB, and the copies need room for a 20 MiB
// file, its copy and a sparse file written out densely by a copy that loses its holes.
constexpr Layout kLayouts[] = {
    {Kind::Ext4, "ext4", 160},   {Kind::Xfs, "xfs", 300},         {Kind::Btrfs, "btrfs", 256},
    {Kind::Tmpfs, "tmpfs", 160}, {Kind::Overlay, "overlay", 160}, {Kind::Exfat, "exfat", 160},
    {Kind::Fat, "fat", 160},     {Kind::Bindfs, "bindfs", 0},     {Kind::Casefold, "casefold", 160},
};

const Layout& layoutOf(Kind kind) {
  for (const Layout& layout : kLayouts)
    if (layout.kind == kind) return layout;
  std::abort();
}

std::string errorText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool makeDirectory(const Text& path, std::string& whyNot) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  whyNot = errorText("mkdir") + " " + path;
  return false;
}

// Marks an empty directory to fold the case of the names made in it and below it.
bool foldCase(const Text& directory, std::string& whyNot) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool folded = false;
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_CASEFOLD_FL;
    folded = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!folded) whyNot = errorText("marking the directory to fold case") + " " + directory;
  if (fd >= 0) ::close(fd);
  return folded;
}

// Runs the command; on failure, says what it printed, and that a tool missing is missing.
bool run(const std::vector<std::string>& argv, std::string& whyNot) {
  std::string output;
  if (runCommand(argv, &output)) return true;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  whyNot = argv[0] + " failed: " + output;
  return false;
}

// The kernel's last messages of the loop device that the command's output names (else of any
// file system or loop device), which say why an image would not mount.
std::string kernelSays(const std::string& output) {
  std::vector<std::string> sources = {"XFS", "EXT4-fs", "BTRFS", "loop"};
  const size_t named = output.find("/dev/loop");
  if (named != std::string::npos) {
    const size_t end = output.find_first_not_of("0123456789", named + 9);
    const std::string device = output.substr(named + 5, end - named - 5);
    sources = {"(" + device + ")", device + ":"};
  }
  std::string log;
  if (!runCommand({"dmesg", "--notime"}, &log)) return {};
  std::istringstream lines(log);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);)
    for (const std::string& source : sources)
      if (line.find(source) != std::string::npos) {
        said.push_back(line);
        break;
      }
  std::string last = "; the kernel's last words of " + sources.front() + ":";
  for (size_t index = said.size() > 8 ? said.size() - 8 : 0; index < said.size(); ++index)
    last += "\n  " + said[index];
  return last;
}

}  // namespace

const char* nameOf(Kind kind) {
  return layoutOf(kind).name;
}

std::vector<Kind> everyKind() {
  std::vector<Kind> kinds;
  for (const Layout& layout : kLayouts) kinds.push_back(layout.kind);
  return kinds;
}

namespace {

std::string howItEnded(pid_t child, pid_t waited, int status) {
  if (child < 0) return errorText("fork");
  if (waited != child) return errorText("waitpid");
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status)) + ", nothing said";
}

}  // namespace

bool runCommand(const std::vector<std::string>& argv, std::string* output) {
  // A file, not a pipe: a FUSE daemon keeps its output open long after the command returns. In
  // memory, so that a full or busy disk cannot swallow what the command says.
  const int outputFile = ::memfd_create("command-output", MFD_CLOEXEC);
  if (outputFile < 0) {
    if (output) *output = errorText("memfd_create");
    return false;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(nothing, 0);
    ::dup2(outputFile, 1);
    ::dup2(outputFile, 2);
    const char* path = std::getenv("PATH");
    const std::string withSbin = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    ::setenv("PATH", withSbin.c_str(), 1);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "not installed\n");
    ::_exit(127);
  }
  int status = 0;
  pid_t waited = -1;
  while (child > 0 && (waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  const bool succeeded = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (output) {
    output->clear();
    char buffer[4096];
    ssize_t got;
    while ((got = ::pread(outputFile, buffer, sizeof buffer, static_cast<off_t>(output->size()))) >
           0)
      output->append(buffer, static_cast<size_t>(got));
    // A command that failed without a word still says how it ended.
    if (!succeeded && output->empty()) *output = howItEnded(child, waited, status);
  }
  ::close(outputFile);
  return succeeded;
}

std::unique_ptr<Volume> Volume::make(Kind kind, const Text& work, std::string& whyNot) {
  whyNot = faults::enterPrivateMountNamespace();
  if (!whyNot.empty()) return nullptr;
  const bool fuse = kind == Kind::Exfat || kind == Kind::Fat || kind == Kind::Bindfs;
  if (fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = errorText("no FUSE device");
    return nullptr;
  }
  if (kind == Kind::Casefold && ::access("/sys/fs/ext4/features/casefold", F_OK) != 0) {
    whyNot = "the kernel's ext4 cannot fold case (built without CONFIG_UNICODE)";
    return nullptr;
  }
  std::unique_ptr<Volume> volume(new Volume(kind, work));
  const Layout& layout = layoutOf(kind);
  volume->root_ = work + "/" + layout.name;
  if (!makeDirectory(volume->root_, whyNot)) return nullptr;
  const std::string size = std::to_string(layout.megabytes) + "M";

  switch (kind) {
    case Kind::Ext4:
    case Kind::Xfs:
    case Kind::Btrfs:
    case Kind::Exfat:
    case Kind::Fat:
    case Kind::Casefold: {
      volume->image_ = work + "/" + layout.name + ".img";
      if (!run({"truncate", "-s", size, volume->image_}, whyNot)) return nullptr;
      const std::vector<std::vector<std::string>> makers = {
          {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"},
          {"mkfs.xfs", "-q", "-f"},
          {"mkfs.btrfs", "-q", "-f"},
          {},
          {},
          {"mkfs.exfat"},
          {"mkfs.vfat"},
          {},
          {"mkfs.ext4", "-q", "-F", "-O", "casefold", "-E",
           "lazy_itable_init=0,lazy_journal_init=0"},
      };
      std::vector<std::string> maker = makers[static_cast<size_t>(kind)];
      maker.push_back(volume->image_);
      if (!run(maker, whyNot)) return nullptr;
      whyNot = volume->mountImage(volume->root_);
      if (!whyNot.empty()) return nullptr;
      // The root holds lost+found, and only an empty directory can be marked to fold.
      if (kind == Kind::Casefold) {
        volume->root_ += "/folded";
        if (!makeDirectory(volume->root_, whyNot) || !foldCase(volume->root_, whyNot))
          return nullptr;
      }
      break;
    }
    case Kind::Tmpfs:
      if (!run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tarnwick-test", volume->root_},
               whyNot))
        return nullptr;
      volume->mounts_.push_back(volume->root_);
      break;
    case Kind::Overlay: {
      // The layers on a tmpfs of their own: the upper layer needs extended attributes, which
      // an overlay under the temporary directory may not give.
      const Text layers = work + "/overlay-layers";
      if (!makeDirectory(layers, whyNot)) return nullptr;
      if (!run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tarnwick-test", layers}, whyNot))
        return nullptr;
      volume->mounts_.push_back(layers);
      for (const char* layer : {"/lower", "/upper", "/work"})
        if (!makeDirectory(layers + layer, whyNot)) return nullptr;
      const std::string options =
          "lowerdir=" + layers + "/lower,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
      if (!run({"mount", "-t", "overlay", "overlay", "-o", options, volume->root_}, whyNot))
        return nullptr;
      volume->mounts_.push_back(volume->root_);
      break;
    }
    case Kind::Bindfs: {
      const Text under = work + "/bindfs-under";
      if (!makeDirectory(under, whyNot)) return nullptr;
      if (!run({"bindfs", under, volume->root_}, whyNot)) return nullptr;
      volume->mounts_.push_back(volume->root_);
      break;
    }
  }
  return volume;
}

std::string Volume::mountImage(const Text& at) {
  std::string whyNot;
  if (kind_ == Kind::Fat) {
    if (!run({"fusefat", "-o", "rw+", image_, at}, whyNot)) return whyNot;
  } else if (kind_ == Kind::Exfat) {
    // exfat-fuse takes a block device only.
    std::string device;
    if (!runCommand({"losetup", "--find", "--show", image_}, &device))
      return "no loop device: " + device;
    while (!device.empty() && device.back() == '\n') device.pop_back();
    const bool mounted = run({"mount.exfat-fuse", device, at}, whyNot);
    // Held open by the mount, the device goes by itself once the mount goes.
    runCommand({"losetup", "--detach", device});
    if (!mounted) return whyNot;
  } else if (!run({"mount", "-o", "loop", image_, at}, whyNot)) {
    return whyNot + kernelSays(whyNot);
  }
  mounts_.push_back(at);
  return {};
}

void Volume::unmount(const Text& at) {
  // Whatever still held a file there (a killed child, a FUSE daemon finishing) lets go soon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::umount2(at.c_str(), 0) != 0) {
    if (errno != EBUSY || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << errorText("umount") << " " << at;
      ::umount2(at.c_str(), MNT_DETACH);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Volume::cut() {
  ASSERT_TRUE(canCut()) << nameOf(kind_) << " cannot be cut";
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << errorText("open") << " " << root_;
  std::uint32_t flags = kGoingDownWithoutLogFlush;
  EXPECT_EQ(::ioctl(fd, XFS_IOC_GOINGDOWN, &flags), 0) << errorText("shutdown");
  ::close(fd);
}

void Volume::remount() {
  ASSERT_FALSE(image_.empty()) << nameOf(kind_) << " has no image to mount again";
  ASSERT_FALSE(mounts_.empty());
  const Text at = mounts_.back();
  unmount(at);
  mounts_.pop_back();
  const std::string whyNot = mountImage(at);
  ASSERT_TRUE(whyNot.empty()) << whyNot;
}

Volume::~Volume() {
  for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at) unmount(*at);
  if (!image_.empty()) ::unlink(image_.c_str());
}

std::unique_ptr<BindfsView> BindfsView::mount(const Text& under, const Text& at,
                                              const std::vector<std::string>& options,
                                              std::string& whyNot) {
  whyNot = faults::enterPrivateMountNamespace();
  if (!whyNot.empty()) return nullptr;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = errorText("no FUSE device");
    return nullptr;
  }
  std::vector<std::string> argv = {"bindfs"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {under, at});
  if (!run(argv, whyNot)) return nullptr;
  return std::unique_ptr<BindfsView>(new BindfsView(at));
}

BindfsView::~BindfsView() {
  if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace filesystems
