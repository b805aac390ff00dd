#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults/Faults.h"
#include "platform/files/copy/TemporaryFile.h"
#include "support/TempDir.h"

namespace {

using faults::Text;

constexpr int kFiles = faults::kMovedFiles;
constexpr int kKills = 50;
constexpr int kRoundsAtOnce = 5;

Text nameOf(int index) {
  return faults::movedFileName(index);
}

std::string contentOf(int index) {
  return faults::movedFileContent(index);
}

struct ChildRun {
  bool killed = false;
  int exitCode = -1;
  // The child hung between its fork and its exec, before it touched a file.
  bool neverStarted = false;
};

bool isMovedFile(const Text& name) {
  return name.size() == 4 && name[0] == 'f';
}

bool hasEnded(pid_t child, int& status) {
  return ::waitpid(child, &status, WNOHANG) == child;
}

// Whether the child has become the move child: its command line names it.
bool becameTheMoveChild(pid_t child) {
  std::ifstream file("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
  const std::string line{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return line.find(TARNWICK_MOVE_CHILD) != std::string::npos;
}

// Waits for the child's word that its transfer starts. A child still not the move child long
// after its fork never will be: under qemu-user a fork from a program whose other threads fork
// too now and then leaves the child stuck in the emulator before its exec.
enum class Start { Started, Ended, HungBeforeExec };
Start waitForTheStart(pid_t child, int ready) {
  using namespace std::chrono;
  const auto forked = steady_clock::now();
  pollfd word{ready, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&word, 1, 1000);
    if (polled > 0) {
      char byte = 0;
      return ::read(ready, &byte, 1) == 1 ? Start::Started : Start::Ended;
    }
    if (polled < 0 && errno != EINTR) return Start::Ended;
    if (steady_clock::now() - forked > seconds(30) && !becameTheMoveChild(child))
      return Start::HungBeforeExec;
  }
}

// Starts the child on the two directories and, once it reports the transfer starting, kills
// it at the moment given; no moment lets it run to its end.
ChildRun runChild(const Text& source, const Text& destination, const faults::FaultMoment* kill) {
  faults::ArrivalWatch watch(destination, isMovedFile);
  if (!watch.whyNot().empty()) ADD_FAILURE() << watch.whyNot();
  int ready[2];
  // Close-on-exec, so that children started at the same time hold no end of each other's.
  if (::pipe2(ready, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  const faults::MoveChildCommand moveChild(source, destination, ready[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::fcntl(ready[1], F_SETFD, 0);
    moveChild.exec();
    ::_exit(127);
  }
  ::close(ready[1]);
  ChildRun run;
  const Start start = waitForTheStart(child, ready[0]);
  ::close(ready[0]);
  int status = 0;
  if (start == Start::HungBeforeExec) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    run.neverStarted = true;
    return run;
  }
  const bool started = start == Start::Started;
  bool ended = false;
  if (started && kill) {
    if (watch.waitFor(kill->afterFiles, [&] { return ended = hasEnded(child, status); })) {
      std::this_thread::sleep_for(kill->delayAfter(watch));
      ::kill(child, SIGKILL);
    }
  }
  if (!ended) ::waitpid(child, &status, 0);
  if (!started) ADD_FAILURE() << "the child ended before its transfer";
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// The child run again, at most twice, where it hung before its exec: it had touched nothing.
ChildRun runChildToItsStart(const Text& source, const Text& destination,
                            const faults::FaultMoment* kill) {
  ChildRun run;
  for (int tries = 0; tries < 3; ++tries) {
    run = runChild(source, destination, kill);
    if (!run.neverStarted) return run;
    std::printf("a child hung between its fork and its exec; it runs again\n");
  }
  ADD_FAILURE() << "the child hung between its fork and its exec three times";
  return run;
}

struct Outcome {
  int inSourceOnly = 0;
  int inBoth = 0;
  int inDestinationOnly = 0;
  int temporaries = 0;
};

// Checks that every file stands whole in one directory or both, and that nothing else stands
// there but the copy's hidden temporary files.
Outcome checkEveryFileWhole(const Text& source, const Text& destination) {
  const faults::Tree left = faults::treeOf(source);
  const faults::Tree arrived = faults::treeOf(destination);
  Outcome outcome;
  for (int index = 0; index < kFiles; ++index) {
    const Text name = nameOf(index);
    const auto inSource = left.find(name);
    const auto inDestination = arrived.find(name);
    const bool there = inSource != left.end(), here = inDestination != arrived.end();
    if (!there && !here) ADD_FAILURE() << name << " is lost";
    if (there && inSource->second != faults::Entry{false, contentOf(index)})
      ADD_FAILURE() << name << " is not whole in the source";
    if (here && inDestination->second != faults::Entry{false, contentOf(index)})
      ADD_FAILURE() << name << " is not whole in the destination";
    outcome.inSourceOnly += there && !here;
    outcome.inBoth += there && here;
    outcome.inDestinationOnly += here && !there;
  }
  for (const auto& [name, entry] : arrived)
    if (!isMovedFile(name)) {
      EXPECT_EQ(name.rfind(platform::kTemporaryPrefix, 0), 0u)
          << "stray " << name << " in the destination";
      ++outcome.temporaries;
    }
  EXPECT_EQ(left.size(), static_cast<size_t>(outcome.inSourceOnly + outcome.inBoth))
      << "stray names in the source";
  // One file at a time: only the one in hand may stand in both.
  EXPECT_LE(outcome.inBoth, 1);
  return outcome;
}

void makeSourceFiles(testing_support::TempDir& dir, const Text& source) {
  dir.createDir(source);
  for (int index = 0; index < kFiles; ++index)
    testing_support::writeFile(dir.pathOf(source + "/" + nameOf(index)), contentOf(index));
}

TEST(KilledMove, EveryFileStandsWholeInTheSourceOrTheDestinationAfterAKillAtAnyMoment) {
  testing_support::TempDir dir;
  // The moves run in memory, on the temporary directory's own tmpfs or one mounted for the
  // case: what a kill leaves standing does not depend on the disk, and on a disk shared with
  // other work the flushes of the fifty-one moves took the case past its time-out.
  std::unique_ptr<faults::Mounted> inMemory;
  if (!faults::onTmpfs(dir.path())) {
    std::string whyNot;
    inMemory = faults::Mounted::tmpfs(dir.path(), size_t{256} << 20, whyNot);
    if (!inMemory)
      std::printf("the moves run on the disk: no tmpfs for them: %s\n", whyNot.c_str());
  }

  makeSourceFiles(dir, "whole/src");
  dir.createDir("whole/dst");
  const ChildRun whole =
      runChildToItsStart(dir.pathOf("whole/src"), dir.pathOf("whole/dst"), nullptr);
  ASSERT_EQ(whole.exitCode, 0) << "a move left alone completes";
  const Outcome completed = checkEveryFileWhole(dir.pathOf("whole/src"), dir.pathOf("whole/dst"));
  ASSERT_EQ(completed.inDestinationOnly, kFiles);
  std::filesystem::remove_all(dir.pathOf("whole"));

  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  int killedMidway = 0, temporaries = 0;
  // A few rounds at a time, each in its own directories, to keep the wait for the disk short.
  for (int first = 0; first < kKills; first += kRoundsAtOnce) {
    std::vector<Text> bases;
    std::vector<faults::FaultMoment> moments;
    for (int round = first; round < std::min(kKills, first + kRoundsAtOnce); ++round) {
      bases.push_back("round" + std::to_string(round));
      makeSourceFiles(dir, bases.back() + "/src");
      dir.createDir(bases.back() + "/dst");
      moments.push_back(faults::FaultMoment::random(random));
    }
    std::vector<ChildRun> runs(bases.size());
    std::vector<std::thread> children;
    for (size_t i = 0; i < bases.size(); ++i)
      children.emplace_back([&, i] {
        runs[i] = runChildToItsStart(dir.pathOf(bases[i] + "/src"), dir.pathOf(bases[i] + "/dst"),
                                     &moments[i]);
      });
    for (std::thread& child : children) child.join();
    for (size_t i = 0; i < bases.size(); ++i) {
      SCOPED_TRACE(bases[i] + ", seed " + std::to_string(seed));
      EXPECT_TRUE(runs[i].killed || runs[i].exitCode == 0) << "exit code " << runs[i].exitCode;
      const Outcome outcome =
          checkEveryFileWhole(dir.pathOf(bases[i] + "/src"), dir.pathOf(bases[i] + "/dst"));
      killedMidway += outcome.inDestinationOnly + outcome.inBoth > 0 &&
                      outcome.inSourceOnly + outcome.inBoth > 0;
      temporaries += outcome.temporaries;
      std::filesystem::remove_all(dir.pathOf(bases[i]));
    }
    if (HasFailure()) break;
  }
  std::printf("kills midway through the move: %d of %d; temporary files left: %d\n", killedMidway,
              kKills, temporaries);
  EXPECT_GE(killedMidway, kKills / 2) << "the kills did not land inside the transfer";
}

}  // namespace
