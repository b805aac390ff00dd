#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace filesystems {

using platform::Text;

// Casefold: ext4 folding the case of names, in a directory marked to fold (chattr +F).
enum class Kind { Ext4, Xfs, Btrfs, Tmpfs, Overlay, Exfat, Fat, Bindfs, Casefold };

const char* nameOf(Kind kind);
std::vector<Kind> everyKind();

// Runs a command and waits for it; true when it exits 0. What it printed goes to `output`.
bool runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// A real file system made for one test and mounted under a work directory, in the process's
// own mount namespace: a loop-mounted image, a tmpfs, an overlay or a FUSE mount. Unmounted,
// with its image and loop device gone, when it goes.
class Volume {
 public:
  // Null, with the reason in `whyNot`, when the machine cannot make it (no root, no loop
  // devices, no FUSE, a tool missing).
  static std::unique_ptr<Volume> make(Kind kind, const Text& work, std::string& whyNot);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  Kind kind() const { return kind_; }
  const Text& root() const { return root_; }
  Text pathOf(const Text& relative) const { return root_ + "/" + relative; }
  // Where the file system itself is mounted: the root, or above it where the root is a
  // directory inside the file system.
  const Text& top() const { return mounts_.back(); }

  // Whether `cut` works here: the journalled loop images.
  bool canCut() const { return kind_ == Kind::Ext4 || kind_ == Kind::Xfs; }
  // Shuts the file system down without flushing its log, as a power loss would: from now on
  // every call on it fails, and what its journal had not committed is gone once it is
  // mounted again.
  void cut();
  // Unmounts and mounts the same image again, replaying its journal.
  void remount();

 private:
  Volume(Kind kind, Text work) : kind_(kind), work_(std::move(work)) {}
  std::string mountImage(const Text& at);
  void unmount(const Text& at);

  Kind kind_;
  Text work_;
  Text root_;
  Text image_;
  // Mounted from the outermost to the innermost; unmounted the other way round.
  std::vector<Text> mounts_;
};

// A bindfs view of a directory at another path, with the options given (FUSE's and bindfs's
// own), in the process's own mount namespace; unmounted when it goes.
class BindfsView {
 public:
  // Null, with the reason in `whyNot`, when the machine cannot make it.
  static std::unique_ptr<BindfsView> mount(const Text& under, const Text& at,
                                           const std::vector<std::string>& options,
                                           std::string& whyNot);
  ~BindfsView();
  BindfsView(const BindfsView&) = delete;
  BindfsView& operator=(const BindfsView&) = delete;

 private:
  explicit BindfsView(Text at) : at_(std::move(at)) {}
  Text at_;
};

}  // namespace filesystems
