// Runs one test command so that nothing it starts outlives it: every test of the suite runs
// through it, under CTest.
//
//   tarnwick_test_launcher COMMAND [ARGUMENT]...
//
// The command runs in a process group of its own below a keeper that is the subreaper of all
// it starts, so that a daemon that forks away from its parent and its group (a session bus, a
// FUSE daemon, a window manager) is still the keeper's to end. Once the command ends, the
// keeper ends whatever is left and says what that was.
//
// CTest ends a test that runs too long by stopping and killing the process it started and
// every process it finds below it, children before their parents and in no other order. Left
// to that, a FUSE daemon may die after the test that holds its mount namespace, and then waits
// on itself for ever (see abortFuseBlockConnectionsOf). So the keeper is not below this
// process: it is its grandchild whose parent has gone, in a process group of its own, out of
// CTest's reach. It hears of this process's death through a pipe and then ends the command
// and all it started in an order that is safe.
//
// The test runs in the C locale with UTF-8, whatever the locale of whoever runs it, so that the
// system's messages and the program's numbers read as the tests expect them; and, where no
// runtime directory is set, with one of its own in the temporary directory, removed once all
// has ended (else Qt makes a runtime-root there that stays).
//
// The command finds the keeper's pid in TARNWICK_TEST_KEEPER: whatever it starts stays below it.
//
// The exit status is the command's (128 + the signal number when a signal ended it).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t endRequested = 0;

// The test's own runtime directory, empty where the runner gave one.
std::string ownRuntimeDirectory;

void requestEnd(int) {
  endRequested = 1;
}

int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// The parent's pid from /proc/PID/stat, whose second field, the name in parentheses, may hold
// spaces and parentheses of its own.
pid_t parentOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(line.substr(nameEnd + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// Every process below the ancestor, parents before their children.
std::vector<pid_t> descendantsOf(pid_t ancestor) {
  std::multimap<pid_t, pid_t> childrenByParent;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const char* name = entry->d_name;
      if (name[0] < '0' || name[0] > '9') continue;
      childrenByParent.emplace(parentOf(name), static_cast<pid_t>(std::atol(name)));
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> parents{ancestor};
  std::set<pid_t> seen{ancestor};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = childrenByParent.equal_range(parent);
    for (auto child = first; child != last; ++child)
      if (seen.insert(child->second).second) {
        found.push_back(child->second);
        parents.push_back(child->second);
      }
  }
  return found;
}

std::string commandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : line)
    if (c == '\0') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The block devices that a FUSE daemon among the processes serves: a daemon has /dev/fuse open,
// and one of a file system on a block device (fuseblk) has the device open as well.
std::vector<dev_t> fuseBlockDevicesOf(pid_t pid) {
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd/";
  std::vector<dev_t> devices;
  bool daemon = false;
  DIR* fds = ::opendir(directory.c_str());
  if (!fds) return devices;
  while (const dirent* entry = ::readdir(fds)) {
    struct stat status {};
    if (entry->d_name[0] == '.' || ::stat((directory + entry->d_name).c_str(), &status) != 0)
      continue;
    if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(10, 229)) daemon = true;
    if (S_ISBLK(status.st_mode)) devices.push_back(status.st_rdev);
  }
  ::closedir(fds);
  if (!daemon) devices.clear();
  return devices;
}

// Aborts the FUSE connections of those devices, through the FUSE control file system, mounted
// for the purpose in a mount namespace of a child's own where it is not mounted already.
void abortFuseConnections(const std::vector<dev_t>& devices) {
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    const char* control = "/sys/fs/fuse/connections";
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      ::mount("fusectl", control, "fusectl", 0, nullptr);
    for (dev_t device : devices) {
      // The kernel names a connection by its device number as the kernel itself keeps it.
      const unsigned name = (major(device) << 20) | minor(device);
      const std::string abort = std::string(control) + "/" + std::to_string(name) + "/abort";
      const int file = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
      if (file >= 0 && ::write(file, "1", 1) == 1)
        std::fprintf(stderr, "test launcher: aborted the FUSE connection of device %u:%u\n",
                     major(device), minor(device));
      if (file >= 0) ::close(file);
    }
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

// A FUSE daemon of a block device's file system that dies as the last process of its mount
// namespace unmounts that file system as it dies, and the unmount waits for the daemon to
// answer: it never does, and the kernel holds the file system's lock for good, so that every
// sync(2) on the machine hangs. With its connection aborted first, nothing waits for it.
void abortFuseBlockConnectionsOf(const std::vector<pid_t>& processes) {
  static std::set<dev_t> aborted;
  std::vector<dev_t> devices;
  for (pid_t pid : processes)
    for (dev_t device : fuseBlockDevicesOf(pid))
      if (aborted.insert(device).second) devices.push_back(device);
  if (!devices.empty()) abortFuseConnections(devices);
}

// The mount namespaces of the processes, other than the keeper's own, held open until the
// keeper ends: while one is held no process that dies is the last of its namespace, so that a
// FUSE daemon killed in any order lets go of its connection before its file system is
// unmounted, and the unmount then waits for nobody.
class HeldNamespaces {
 public:
  void holdThoseOf(const std::vector<pid_t>& processes) {
    struct stat own {};
    if (::stat("/proc/self/ns/mnt", &own) != 0) return;
    for (pid_t pid : processes) {
      const std::string path = "/proc/" + std::to_string(pid) + "/ns/mnt";
      const int namespaceFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat status {};
      if (namespaceFd < 0) continue;
      if (::fstat(namespaceFd, &status) == 0 && status.st_ino != own.st_ino &&
          held_.emplace(status.st_ino, namespaceFd).second)
        continue;
      ::close(namespaceFd);
    }
  }
  ~HeldNamespaces() {
    for (const auto& [namespaceId, namespaceFd] : held_) ::close(namespaceFd);
  }

 private:
  std::map<ino_t, int> held_;
};

void reapEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Kills every process left below the keeper, and says which: only those it has seen, with
// their mount namespaces held and their FUSE connections aborted first. What they start
// meanwhile, and what a killed one leaves, is seen the next time round; this goes on until none
// is left, or until the deadline for one that cannot die (stuck in the kernel on a file system
// gone).
void endEverythingLeft(HeldNamespaces& namespaces) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::set<pid_t> told;
  for (;;) {
    reapEnded();
    const std::vector<pid_t> left = descendantsOf(::getpid());
    if (left.empty()) return;
    for (pid_t pid : left) {
      const std::string command = commandLineOf(pid);
      if (!command.empty() && told.insert(pid).second) {
        if (told.size() == 1)
          std::fprintf(stderr, "test launcher: ending what the test left running:\n");
        std::fprintf(stderr, "  %d %s\n", pid, command.c_str());
      }
    }
    namespaces.holdThoseOf(left);
    abortFuseBlockConnectionsOf(left);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "test launcher: %zu processes would not end\n", left.size());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

[[noreturn]] void runCommand(char** argv) {
  ::setpgid(0, 0);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
  ::execvp(argv[0], argv);
  std::fprintf(stderr, "test launcher: cannot run %s: %s\n", argv[0], std::strerror(errno));
  ::_exit(127);
}

void onEndRequest() {
  struct sigaction action {};
  action.sa_handler = requestEnd;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // What is said of the end goes to CTest's pipe, which is gone once CTest is.
  ::signal(SIGPIPE, SIG_IGN);
}

// Waits for the command, reaping whatever else ends meanwhile, until it ends (true, its status
// given), an end is asked for or the launcher has gone (false). A short poll rather than a
// blocking wait, so that no request can slip in between a check and the wait.
bool waitForCommand(pid_t command, int lifeline, int& status) {
  pollfd launcherGone{lifeline, POLLIN, 0};
  while (!endRequested) {
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended == command) return true;
    if (ended < 0 && errno == ECHILD) return false;
    if (ended > 0) continue;
    if (::poll(&launcherGone, 1, 5) > 0) return false;
  }
  return false;
}

// The keeper: starts the command, waits for it while it takes in whatever its children leave
// behind, ends all of it when the command ends, an end is asked for or the launcher has gone,
// and reports first its pid, then the test's exit status to the launcher.
[[noreturn]] void keep(char** argv, int lifeline, int report) {
  // Out of CTest's process group as well: what is sent to the group reaches the launcher, which
  // tells the keeper.
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t self = ::getpid();
  if (::write(report, &self, sizeof self) != sizeof self) ::_exit(1);
  // What the test starts is below the keeper; a test that signals a process it noted earlier
  // can tell by this whether the pid still names one of its own.
  ::setenv("TARNWICK_TEST_KEEPER", std::to_string(self).c_str(), 1);
  const pid_t command = ::fork();
  if (command < 0) {
    std::perror("test launcher: fork");
    ::_exit(1);
  }
  if (command == 0) runCommand(argv);
  ::setpgid(command, command);

  int status = 0;
  int exitStatus = 128 + SIGKILL;
  {
    HeldNamespaces namespaces;
    bool ended = waitForCommand(command, lifeline, status);
    if (!ended) {
      // Stopped from outside: the test's own clean-up gets a moment, as after a Ctrl+C.
      std::fprintf(stderr, "test launcher: the test was stopped; ending it\n");
      namespaces.holdThoseOf(descendantsOf(self));
      ::kill(-command, SIGTERM);
      endRequested = 0;
      for (int wait = 0; wait < 200 && !ended; ++wait) {
        ended = ::waitpid(command, &status, WNOHANG) == command;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ended = false;
    }
    // CTest tells a signal's end of the launcher, not of the test: said here, the log has it.
    if (ended && WIFSIGNALED(status))
      std::fprintf(stderr, "test launcher: the test was ended by signal %d (%s)\n",
                   WTERMSIG(status), ::strsignal(WTERMSIG(status)));
    endEverythingLeft(namespaces);
    if (ended) exitStatus = exitStatusOf(status);
  }
  if (!ownRuntimeDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(ownRuntimeDirectory, ignored);
  }
  // Reported once the namespaces held have gone, and the file systems mounted in them with them.
  if (::write(report, &exitStatus, sizeof exitStatus) != sizeof exitStatus) ::_exit(1);
  ::_exit(0);
}

// Waits for the keeper's report while it tells the keeper of every end asked for, and returns
// the test's exit status. The end signals are blocked but in the wait itself, so that none
// slips in between a check and the wait.
int awaitReport(int report) {
  sigset_t ends, waiting;
  ::sigemptyset(&ends);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&ends, signal);
  ::sigprocmask(SIG_BLOCK, &ends, &waiting);
  std::string said;
  bool endAsked = false;
  for (;;) {
    endAsked = endAsked || endRequested;
    endRequested = 0;
    if (endAsked && said.size() >= sizeof(pid_t)) {
      pid_t keeper = 0;
      std::memcpy(&keeper, said.data(), sizeof keeper);
      ::kill(keeper, SIGTERM);
      endAsked = false;
    }
    pollfd ready{report, POLLIN, 0};
    if (::ppoll(&ready, 1, nullptr, &waiting) < 0) continue;
    char buffer[16];
    const ssize_t got = ::read(report, buffer, sizeof buffer);
    if (got > 0) said.append(buffer, static_cast<size_t>(got));
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  int exitStatus = 1;
  if (said.size() != sizeof(pid_t) + sizeof exitStatus) {
    std::fprintf(stderr, "test launcher: the keeper of the test ended without its report\n");
    return 1;
  }
  std::memcpy(&exitStatus, said.data() + sizeof(pid_t), sizeof exitStatus);
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnwick_test_launcher COMMAND [ARGUMENT]...\n");
    return 2;
  }
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/tarnwick-runtime-XXXXXX";
    if (::mkdtemp(pattern.data())) {
      ownRuntimeDirectory = pattern;
      ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    }
  }
  onEndRequest();
  // CTest interrupted ends the test too, rather than leaving it to run on unwatched.
  const pid_t runner = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != runner) return 1;
  // The launcher holds the only writing end of the lifeline: the keeper reads its close as the
  // launcher's death, whoever killed it.
  int lifeline[2], report[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    std::perror("test launcher: pipe");
    return 1;
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    std::perror("test launcher: fork");
    return 1;
  }
  if (middle == 0) {
    const pid_t keeper = ::fork();
    if (keeper == 0) {
      ::close(lifeline[1]);
      ::close(report[0]);
      keep(argv + 1, lifeline[0], report[1]);
    }
    ::_exit(keeper < 0 ? 1 : 0);
  }
  ::close(lifeline[0]);
  ::close(report[1]);
  int middleStatus = 0;
  while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0) {
    std::fprintf(stderr, "test launcher: cannot start the keeper of the test\n");
    return 1;
  }
  return awaitReport(report[0]);
}
