/*
 * Supplies the faults and the measures for tests that move files: temporary mounts, a switch to an
 * ordinary user, snapshots of directory trees, and a watch that times a fault to fall inside a
 * move. Mounts and the user switch are held by objects whose destructors undo them, and their
 * makers give a reason in whyNot instead of failing the test. ArrivalWatch measures the pace of
 * arriving files, from which FaultMoment derives its delay. treeOf and files both build a Tree, so
 * the disk can be compared with what was expected.
 */
#include "faults/Faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "support/TempDir.h"

namespace faults {
namespace {

// Reads errno, so it must be called before another library call can change it.
std::string errorText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool onTmpfs(const Text& path) {
  struct statfs status {};
  return ::statfs(path.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC;
}

std::unique_ptr<Mounted> Mounted::tmpfs(const Text& at, size_t bytes, std::string& whyNot) {
  whyNot = enterPrivateMountNamespace();
  if (!whyNot.empty()) return nullptr;
  // Mode 0777 lets a test that has become nobody write in the mount too.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tarnwick-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    whyNot = errorText("cannot mount a tmpfs");
    return nullptr;
  }
  return std::unique_ptr<Mounted>(new Mounted(at));
}

std::unique_ptr<Mounted> Mounted::readOnlyBind(const Text& at, std::string& whyNot) {
  whyNot = enterPrivateMountNamespace();
  if (!whyNot.empty()) return nullptr;
  if (::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    whyNot = errorText("cannot bind-mount");
    return nullptr;
  }
  // A bind mount ignores the read-only flag until it is remounted, hence two steps. The object
  // takes over the mount in between, so that a failed remount still unmounts it on return.
  std::unique_ptr<Mounted> mounted(new Mounted(at));
  if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    whyNot = errorText("cannot make the bind mount read-only");
    return nullptr;
  }
  return mounted;
}

Mounted::~Mounted() {
  // MNT_DETACH lets the unmount succeed while files in it are still open.
  if (::umount2(at_.c_str(), MNT_DETACH) != 0) ADD_FAILURE() << errorText("umount");
}

std::unique_ptr<Unprivileged> Unprivileged::enter(std::string& whyNot) {
  whyNot.clear();
  // An ordinary user needs no change; with `switched` false, own() and the destructor do nothing.
  if (::geteuid() != 0)
    return std::unique_ptr<Unprivileged>(new Unprivileged(::geteuid(), ::getegid(), {}, false));
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) {
    whyNot = "no user nobody to run as";
    return nullptr;
  }
  std::vector<gid_t> rootGroups(static_cast<size_t>(::getgroups(0, nullptr)));
  rootGroups.resize(
      static_cast<size_t>(::getgroups(static_cast<int>(rootGroups.size()), rootGroups.data())));
  // The group set first: once the user is nobody, changing it needs root again.
  if (::setgroups(0, nullptr) != 0 || ::setegid(nobody->pw_gid) != 0 ||
      ::seteuid(nobody->pw_uid) != 0) {
    whyNot = errorText("cannot become nobody");
    return nullptr;
  }
  return std::unique_ptr<Unprivileged>(
      new Unprivileged(nobody->pw_uid, nobody->pw_gid, std::move(rootGroups), true));
}

Unprivileged::~Unprivileged() {
  if (!switched_) return;
  // The user goes back first, because restoring the group list needs root.
  if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
      ::setgroups(rootGroups_.size(), rootGroups_.data()) != 0)
    ADD_FAILURE() << errorText("cannot become root again");
}

void Unprivileged::own(const Text& path) const {
  if (!switched_) return;
  // Only root may give a file away; the saved identity lends it for the one call.
  if (::seteuid(0) != 0) ADD_FAILURE() << errorText("seteuid");
  // lchown changes a symbolic link itself, not its target.
  if (::lchown(path.c_str(), uid_, gid_) != 0) ADD_FAILURE() << errorText("lchown");
  if (::seteuid(uid_) != 0) ADD_FAILURE() << errorText("seteuid");
}

void runElsewhere(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << errorText("fork");
  if (child == 0) {
    // Under Unprivileged only the effective user is nobody and the real one is still root, so the
    // child can take root back before it runs the command. Exit codes 126 and 127 both fail the
    // check below.
    if (::getuid() == 0 && (::seteuid(0) != 0 || ::setegid(0) != 0)) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
}

uid_t nobodyUid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_uid : 65534;
}

gid_t nobodyGid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_gid : 65534;
}

std::optional<bool> asNobody(const std::function<bool()>& act, std::string& whyNot) {
  whyNot.clear();
  if (::geteuid() != 0) {
    whyNot = "not root, so no second user to act as";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    whyNot = errorText("fork");
    return std::nullopt;
  }
  if (child == 0) {
    const gid_t group = nobodyGid();
    // All three ids are set, so the child cannot return to root as Unprivileged does. Groups go
    // before the user, since setting them needs root.
    if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(nobodyUid(), nobodyUid(), nobodyUid()) != 0)
      ::_exit(2);
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  // The exit code carries the answer: 0 for true, 1 for false. A code of 2, or death by a signal,
  // means that there is no answer. Whatever the act changes in memory stays in the child.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    whyNot = "the process acting as nobody did not finish";
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

namespace {

void addTree(const Text& root, const Text& relative, Tree& tree) {
  const Text directory = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) {
    ADD_FAILURE() << errorText("opendir") << " " << directory;
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const Text name = entry->d_name;
    if (name == "." || name == "..") continue;
    const Text path = relative.empty() ? name : relative + "/" + name;
    struct stat status {};
    // lstat does not follow links, so a link to a directory is not descended into and cannot cause
    // a loop.
    if (::lstat((root + "/" + path).c_str(), &status) != 0) {
      ADD_FAILURE() << errorText("lstat") << " " << path;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      tree[path] = Entry{true, ""};
      addTree(root, path, tree);
    } else {
      tree[path] = Entry{false, testing_support::readFile(root + "/" + path)};
    }
  }
  ::closedir(dir);
}

}  // namespace

Tree treeOf(const Text& directory) {
  Tree tree;
  addTree(directory, "", tree);
  return tree;
}

Tree files(const std::map<Text, std::string>& contents) {
  Tree tree;
  for (const auto& [path, content] : contents) {
    tree[path] = Entry{false, content};
    // Adds each parent directory: "a/b/c.txt" also yields "a" and "a/b", as treeOf would find them
    // on the disk.
    for (size_t slash = path.find('/'); slash != Text::npos; slash = path.find('/', slash + 1))
      tree[path.substr(0, slash)] = Entry{true, ""};
  }
  return tree;
}

void PrintTo(const Entry& entry, std::ostream* out) {
  if (entry.directory) {
    *out << "directory";
    return;
  }
  *out << entry.content.size() << " bytes";
  if (entry.content.size() <= 40) *out << " \"" << entry.content << "\"";
}

std::string patternOf(const Text& seed, size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2166136261u;
  for (unsigned char c : seed) state = (state ^ c) * 16777619u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat soonest: the lowest byte
    // would recur at least every 256 bytes.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

Text movedFileName(int index) {
  char name[8];
  std::snprintf(name, sizeof name, "f%03d", index);
  return name;
}

std::string movedFileContent(int index) {
  // Index 10 gives 262144 + 10 = 262154 bytes. Index 169 gives 1 + 16393 % 16384 = 10 bytes; the
  // added 1 keeps any file from being empty.
  const size_t size = index % 10 == 0 ? (size_t{256} << 10) + static_cast<size_t>(index)
                                      : 1 + static_cast<size_t>(index) * 97 % 16384;
  return patternOf(movedFileName(index), size);
}

ArrivalWatch::ArrivalWatch(const Text& directory, std::function<bool(const Text&)> counts)
    : counts_(std::move(counts)), last_(std::chrono::steady_clock::now()) {
  // Non-blocking, so that readEvents can drain the queue and return once it is empty.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    whyNot_ = errorText("cannot watch the destination");
}

ArrivalWatch::~ArrivalWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void ArrivalWatch::readEvents() {
  alignas(inotify_event) char buffer[16384];
  ssize_t got;
  while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->len == 0) continue;
      const Text name = event->name;
      // A name counts once, even if it is created and later replaced by a rename; a repeat leaves
      // the pace untouched.
      if (!counts_(name) || !arrived_.insert(name).second) continue;
      const auto now = std::chrono::steady_clock::now();
      lastPace_ = now - last_;
      last_ = now;
    }
  }
}

bool ArrivalWatch::waitFor(int files, const std::function<bool()>& ended) {
  if (!whyNot_.empty()) return false;
  for (;;) {
    // Arrivals are read before asking whether the mover has ended, so a quick mover that placed
    // enough files still gives true. The 10 ms limit on the poll lets `ended` be asked again when
    // no event comes.
    readEvents();
    if (arrived() >= files) return true;
    if (ended()) return false;
    pollfd watched{fd_, POLLIN, 0};
    ::poll(&watched, 1, 10);
  }
}

FaultMoment FaultMoment::random(std::mt19937& random) {
  // Never before the first file nor after the last but one: a fault there finds the move not
  // yet begun or already done, which the test cannot tell from a mover that did nothing.
  std::uniform_int_distribution<int> afterFiles(1, kMovedFiles - 2);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  // The braces evaluate left to right, so a given generator state yields the same moment each
  // time.
  return {afterFiles(random), share(random)};
}

std::chrono::nanoseconds FaultMoment::delayAfter(const ArrivalWatch& watch) const {
  // With a share of 0.25 and a last pace of 8 ms, the delay is 2 ms.
  return std::chrono::nanoseconds(
      static_cast<std::chrono::nanoseconds::rep>(shareOfPace * watch.lastPace().count()));
}

double answerAllowance() {
  return std::string_view(TARNWICK_EMULATOR).empty() ? 1.0 : 4.0;
}

MoveChildCommand::MoveChildCommand(const Text& source, const Text& destination, int readyFd,
                                   const std::vector<Text>& more) {
  std::istringstream emulator(TARNWICK_EMULATOR);
  for (std::string word; emulator >> word;) words_.push_back(word);
  for (const Text& word : {Text(TARNWICK_MOVE_CHILD), source, destination, std::to_string(readyFd)})
    words_.push_back(word);
  words_.insert(words_.end(), more.begin(), more.end());
  // Pointers are taken only once words_ is complete, since growing the vector could move the
  // strings and leave them dangling. A copy would point into the original's words, hence the
  // deleted copying.
  for (std::string& word : words_) args_.push_back(word.data());
  args_.push_back(nullptr);
}

void MoveChildCommand::exec() const {
  ::execv(args_[0], args_.data());
}

}  // namespace faults
