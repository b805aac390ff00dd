#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "support/MountNamespace.h"

namespace faults {

using platform::Text;
using testing_support::enterPrivateMountNamespace;

// Whether the path lies on a tmpfs: in memory, where a flush waits on no disk.
bool onTmpfs(const Text& path);

// A file system mounted for one test in the process's own mount namespace, detached again
// when it goes. Each maker leaves `whyNot` empty on success, else says why the machine
// cannot make the mount, and returns null.
class Mounted {
 public:
  static std::unique_ptr<Mounted> tmpfs(const Text& at, size_t bytes, std::string& whyNot);
  // The directory bound onto itself and made read-only.
  static std::unique_ptr<Mounted> readOnlyBind(const Text& at, std::string& whyNot);
  ~Mounted();
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

 private:
  explicit Mounted(Text at) : at_(std::move(at)) {}
  Text at_;
};

// While it lives, the process acts as an ordinary user: as nobody when it runs as root (the
// saved root identity brings it back), else as itself, which is ordinary already.
class Unprivileged {
 public:
  static std::unique_ptr<Unprivileged> enter(std::string& whyNot);
  ~Unprivileged();
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

  // Gives the path to the user, so that only the fault made keeps the user from it.
  void own(const Text& path) const;

 private:
  Unprivileged(uid_t uid, gid_t gid, std::vector<gid_t> rootGroups, bool switched)
      : uid_(uid), gid_(gid), rootGroups_(std::move(rootGroups)), switched_(switched) {}
  uid_t uid_;
  gid_t gid_;
  std::vector<gid_t> rootGroups_;
  bool switched_;
};

// Runs a command as another process would, under the machine's real user, and waits for it;
// fails the test unless it succeeds.
void runElsewhere(const std::vector<std::string>& argv);

// Runs the act in a process of its own as the user nobody, as another user of the machine
// would, and waits for it; true when the act returned true. Null, with the reason in `whyNot`,
// where the test cannot become nobody (not root).
std::optional<bool> asNobody(const std::function<bool()>& act, std::string& whyNot);
uid_t nobodyUid();
gid_t nobodyGid();

// One entry of a tree on the disk: a directory (content empty) or a file and its bytes.
struct Entry {
  bool directory = false;
  std::string content;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<Text, Entry>;
void PrintTo(const Entry& entry, std::ostream* out);

// Every entry below the directory by its path relative to it, read byte for byte.
Tree treeOf(const Text& directory);
Tree files(const std::map<Text, std::string>& contents);

// Bytes that differ from file to file and along a file, so a piece out of place shows.
std::string patternOf(const Text& seed, size_t size);

// The files of a move under test, named f000 on: mostly small, and every tenth one large enough
// that writing it takes a while.
constexpr int kMovedFiles = 200;
Text movedFileName(int index);
std::string movedFileContent(int index);

// Watches a directory for the files that a mover places in it under their final names, so that
// a fault lands after the k-th file has arrived, at whatever pace the machine moves them.
class ArrivalWatch {
 public:
  // Counts the names that `counts` accepts; `whyNot` says why the watch could not be set.
  ArrivalWatch(const Text& directory, std::function<bool(const Text&)> counts);
  ~ArrivalWatch();
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // Waits until `files` have arrived (true) or `ended` says the mover has ended (false).
  bool waitFor(int files, const std::function<bool()>& ended);
  int arrived() const { return static_cast<int>(arrived_.size()); }
  // The time the last file took to arrive after the one before it (or after the watch began).
  std::chrono::nanoseconds lastPace() const { return lastPace_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  void readEvents();

  int fd_ = -1;
  std::function<bool(const Text&)> counts_;
  std::set<Text> arrived_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::nanoseconds lastPace_{0};
  std::string whyNot_;
};

// Where a fault lands in a move of `kMovedFiles`: after this many files have arrived, then this
// share of the time the last one took, so that it falls inside the move on a fast tmpfs and on
// a slow disk alike.
struct FaultMoment {
  int afterFiles;
  double shareOfPace;
  static FaultMoment random(std::mt19937& random);
  std::chrono::nanoseconds delayAfter(const ArrivalWatch& watch) const;
};

// How many times longer the program may take to answer where it runs through the emulator of
// a cross build (1 where it runs natively): qemu-user runs it several times slower.
double answerAllowance();

// The command that starts the move child on the two directories, which tells its start on
// the descriptor; in a cross build through the build's emulator, as the test itself runs.
// Made before the fork: the forked child of a test with threads must not allocate.
class MoveChildCommand {
 public:
  MoveChildCommand(const Text& source, const Text& destination, int readyFd,
                   const std::vector<Text>& more = {});
  MoveChildCommand(const MoveChildCommand&) = delete;
  MoveChildCommand& operator=(const MoveChildCommand&) = delete;
  // Replaces the calling process with the child; returns only if it could not be started.
  void exec() const;

 private:
  std::vector<std::string> words_;
  std::vector<char*> args_;
};

}  // namespace faults
