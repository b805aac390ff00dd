// Power cuts made for real: a loop-mounted ext4 or xfs image shut down without flushing its
// log at a random moment of a move or a copy, the mover killed, the image mounted again.
// Whatever the journal had not committed is gone then, as after a power loss, and every file
// must still stand whole in the source or the destination; a copy that replaces files must
// leave each name with its old content or its new one, whole.
//
// All along, another process writes and flushes a file of its own on each file system that
// is cut, so that journal commits land at any moment of the transfer, as on a desktop where
// other programs save their files: a transfer that leaves its commits to its end must be
// safe at every one of them, not only rolled back whole by a cut before its end.
//
// TARNWICK_POWER_CUTS sets the cuts per case. TARNWICK_POWER_CUT_MOVER, a shell command with
// SRC and DST in its environment, puts another mover under the same cuts; its faults are then
// counted and printed, not failed.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "faults/Faults.h"
#include "filesystems/Volumes.h"
#include "platform/Failure.h"
#include "platform/files/EntryPath.h"
#include "platform/files/copy/FileCopy.h"
#include "platform/files/copy/TemporaryFile.h"
#include "support/ImageMount.h"
#include "support/TempDir.h"
#include "support/TrashContents.h"

namespace {

using filesystems::Kind;
using filesystems::Text;
using filesystems::Volume;

constexpr int kFiles = faults::kMovedFiles;
constexpr int kCutsInCi = 5;

Text nameOf(int index) {
  return faults::movedFileName(index);
}

std::string contentOf(int index) {
  return faults::movedFileContent(index);
}

bool isFileName(const Text& name) {
  return name.size() == 4 && name[0] == 'f' && name.find('/') == Text::npos;
}

// A replacing copy finds one name in ten taken: each such file goes to the trash before its
// copy takes the name, which costs commits of its own, and a tenth keeps the cuts quick.
bool replaces(int index) {
  return index % 10 == 3;
}

// The content a replacing copy finds at such a name.
std::string oldContentOf(int index) {
  return faults::patternOf("old " + nameOf(index), 1 + static_cast<size_t>(index) * 31 % 9000);
}

// Everything written so far on the file system, on the disk.
void syncVolume(const Volume& volume) {
  const int fd = ::open(volume.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::syncfs(fd), 0);
  ::close(fd);
}

int cutsPerCase() {
  const char* cuts = std::getenv("TARNWICK_POWER_CUTS");
  return cuts && std::atoi(cuts) > 0 ? std::atoi(cuts) : kCutsInCi;
}

const char* otherMover() {
  const char* mover = std::getenv("TARNWICK_POWER_CUT_MOVER");
  return mover && *mover ? mover : nullptr;
}

enum class Operation { Move, Copy, CopyReplacing };

struct Outcome {
  int lost = 0;
  int partial = 0;
  int stray = 0;
  // A replacing copy's own hidden temporary names, left where the cut fell between the link
  // that names the copy and the rename that puts it in place.
  int temporary = 0;
  // Names a replacing copy left empty: the old file is whole in the trash, where it goes
  // before the copy takes its name, and the cut fell between the two.
  int onlyInTheTrash = 0;
  int inBoth = 0;
  int inDestination = 0;
};

// Lost: a file in neither place (a move), or a source gone (a copy). Partial: anything under
// a final name but the whole file, or, where a copy replaces, the whole old one.
// The contents the trash holds of the files it took from the directory (its path below the
// file system's top), by their names there.
std::map<Text, std::string> trashedFrom(const Text& trash, const Text& directory) {
  std::map<Text, std::string> trashed;
  for (const testing_support::TrashEntry& entry : testing_support::trashEntriesIn(trash))
    if (entry.present && entry.wellFormed && entry.path.starts_with(directory + "/"))
      trashed[entry.path.substr(directory.size() + 1)] =
          testing_support::readFile(trash + "/files/" + entry.name);
  return trashed;
}

// A replacing copy must keep each old file whole at its name or in the trash.
Outcome outcomeOf(Operation operation, const Text& source, const Text& destination,
                  const std::map<Text, std::string>& trashed = {}) {
  const faults::Tree left = faults::treeOf(source);
  const faults::Tree arrived = faults::treeOf(destination);
  Outcome outcome;
  for (int index = 0; index < kFiles; ++index) {
    const faults::Entry whole{false, contentOf(index)};
    const faults::Entry old{false, oldContentOf(index)};
    const auto there = left.find(nameOf(index));
    const auto here = arrived.find(nameOf(index));
    const bool inSource = there != left.end(), inDestination = here != arrived.end();
    const bool replaced = inDestination && here->second == whole;
    const bool replacing = operation == Operation::CopyReplacing && replaces(index);
    const bool keptOld = replacing && inDestination && here->second == old;
    const auto inTrash = trashed.find(nameOf(index));
    const bool oldInTrash = inTrash != trashed.end() && inTrash->second == old.content;
    if (operation == Operation::Move)
      outcome.lost += !inSource && !inDestination;
    else if (!replacing)
      outcome.lost += !inSource;
    else
      outcome.lost += !inSource + !(keptOld || oldInTrash);
    outcome.onlyInTheTrash += replacing && !inDestination && oldInTrash;
    outcome.partial +=
        (inSource && there->second != whole) + (inDestination && !replaced && !keptOld);
    outcome.inBoth += operation == Operation::Move && inSource && inDestination;
    outcome.inDestination += replaced;
  }
  for (const faults::Tree* tree : {&left, &arrived})
    for (const auto& [name, entry] : *tree) {
      if (isFileName(name)) continue;
      const bool ours = operation == Operation::CopyReplacing && tree == &arrived &&
                        name.starts_with(platform::kTemporaryPrefix) && !entry.directory;
      ++(ours ? outcome.temporary : outcome.stray);
      std::printf("%s: %s\n", ours ? "temporary" : "stray", name.c_str());
    }
  return outcome;
}

enum class Layout { Within, AcrossCuttingTheDestination, AcrossCuttingBoth };

struct Case {
  Kind kind;
  Layout layout;
  Operation operation = Operation::Move;
};

std::string nameOf(const Case& c) {
  const char* layouts[] = {"Within", "AcrossCuttingTheDestination", "AcrossCuttingBoth"};
  const char* operations[] = {"", "_Copy", "_CopyReplacing"};
  return std::string(filesystems::nameOf(c.kind)) + "_" + layouts[static_cast<int>(c.layout)] +
         operations[static_cast<int>(c.operation)];
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << nameOf(c);
}

// Moves in every layout; copies, new or replacing, within one file system and onto one.
std::vector<Case> everyCase() {
  std::vector<Case> cases;
  for (Kind kind : {Kind::Ext4, Kind::Xfs}) {
    for (Layout layout :
         {Layout::Within, Layout::AcrossCuttingTheDestination, Layout::AcrossCuttingBoth})
      cases.push_back({kind, layout});
    for (Operation copy : {Operation::Copy, Operation::CopyReplacing})
      for (Layout layout : {Layout::Within, Layout::AcrossCuttingTheDestination})
        cases.push_back({kind, layout, copy});
  }
  return cases;
}

// The destination's file system, and the source's: the same one, or another of its kind.
class PowerCut : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string whyNot;
    // The images lie in memory, on the temporary directory's own tmpfs or one mounted for the
    // case: a cut keeps what reached the loop device either way, and on a disk shared with
    // other work the images' flushes stalled the cases past their time-out.
    if (!faults::onTmpfs(work.path())) {
      inMemory = faults::Mounted::tmpfs(work.path(), size_t{1} << 30, whyNot);
      if (!inMemory) std::printf("the images lie on the disk: %s\n", whyNot.c_str());
    }
    destination = Volume::make(GetParam().kind, work.createDir("destination"), whyNot);
    if (!destination)
      GTEST_SKIP() << "no " << filesystems::nameOf(GetParam().kind) << ": " << whyNot;
    if (!testing_support::shutdownReaches(destination->root(), whyNot)) GTEST_SKIP() << whyNot;
    if (GetParam().layout != Layout::Within) {
      otherSource = Volume::make(GetParam().kind, work.createDir("source"), whyNot);
      ASSERT_TRUE(otherSource) << whyNot;
    }
  }
  void TearDown() override {
    otherSource.reset();
    destination.reset();
  }

  Volume& source() { return otherSource ? *otherSource : *destination; }
  bool cutsTheSource() const { return GetParam().layout != Layout::AcrossCuttingTheDestination; }

  testing_support::TempDir work;
  std::unique_ptr<faults::Mounted> inMemory;
  std::unique_ptr<Volume> destination;
  std::unique_ptr<Volume> otherSource;
};

// Writes and flushes a small file of its own at the root of each volume, over and over,
// until it is killed; each flush commits the journal with whatever else waits in it.
pid_t startCommitter(const std::vector<const Volume*>& volumes) {
  std::vector<Text> paths;
  for (const Volume* volume : volumes) paths.push_back(volume->pathOf("committer"));
  const pid_t child = ::fork();
  if (child != 0) return child;
  std::vector<int> files;
  for (const Text& path : paths)
    files.push_back(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  char block[4096] = {};
  for (unsigned long round = 0;; ++round)
    for (const int file : files) {
      block[0] = static_cast<char>(round);
      if (::pwrite(file, block, sizeof block, static_cast<off_t>(round % 16) * 4096) < 0 ||
          ::fsync(file) != 0)
        ::usleep(1000);  // the file system is down: wait for the kill
    }
}

// Starts the mover on the two directories: the program's own transfer, in a child process,
// or the other mover under test.
pid_t startMover(const Text& source, const Text& destination, Operation operation) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  const faults::MoveChildCommand moveChild(source, destination, ready[1],
                                           {operation == Operation::Move ? "move" : "copy"});
  const pid_t child = ::fork();
  if (child == 0) {
    if (const char* mover = otherMover()) {
      ::setenv("SRC", source.c_str(), 1);
      ::setenv("DST", destination.c_str(), 1);
      ::close(ready[0]);
      ::close(ready[1]);
      ::execl("/bin/sh", "sh", "-c", mover, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::fcntl(ready[1], F_SETFD, 0);
    moveChild.exec();
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  if (!otherMover() && ::read(ready[0], &byte, 1) != 1)
    ADD_FAILURE() << "the child ended before its transfer";
  ::close(ready[0]);
  return child;
}

TEST_P(PowerCut, EveryFileStandsWholeInTheSourceOrTheDestinationAfterACutAtAnyMoment) {
  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  const int cuts = cutsPerCase();
  Outcome total;
  int midway = 0;
  for (int round = 0; round < cuts; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    const Text from = source().pathOf("src" + std::to_string(round));
    const Text to = destination->pathOf("dst" + std::to_string(round));
    ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
    const Operation operation = GetParam().operation;
    for (int index = 0; index < kFiles; ++index) {
      testing_support::writeFile(from + "/" + nameOf(index), contentOf(index));
      if (operation != Operation::CopyReplacing || !replaces(index)) continue;
      const Text old = to + "/" + nameOf(index);
      testing_support::writeFile(old, oldContentOf(index));
    }
    syncVolume(source());
    syncVolume(*destination);

    const faults::FaultMoment moment = faults::FaultMoment::random(random);
    faults::ArrivalWatch watch(to, isFileName);
    ASSERT_EQ(watch.whyNot(), "");
    std::vector<const Volume*> cutVolumes = {destination.get()};
    if (cutsTheSource() && otherSource) cutVolumes.push_back(otherSource.get());
    const pid_t committer = startCommitter(cutVolumes);
    const pid_t mover = startMover(from, to, operation);
    int status = 0;
    bool ended = false;
    if (watch.waitFor(moment.afterFiles,
                      [&] { return ended = ::waitpid(mover, &status, WNOHANG) == mover; }))
      std::this_thread::sleep_for(moment.delayAfter(watch));
    // The power goes: both file systems at the same moment, then the mover with them.
    destination->cut();
    if (cutsTheSource() && otherSource) otherSource->cut();
    if (!ended) {
      ::kill(mover, SIGKILL);
      ::waitpid(mover, &status, 0);
    }
    ::kill(committer, SIGKILL);
    ::waitpid(committer, nullptr, 0);
    destination->remount();
    if (cutsTheSource() && otherSource) otherSource->remount();
    if (HasFatalFailure()) return;

    const Text trash = destination->top() + "/.Trash-" + std::to_string(::geteuid());
    const Outcome outcome = outcomeOf(operation, from, to,
                                      operation == Operation::CopyReplacing
                                          ? trashedFrom(trash, "dst" + std::to_string(round))
                                          : std::map<Text, std::string>{});
    midway += outcome.inDestination > 0 && outcome.inDestination < kFiles;
    total.lost += outcome.lost;
    total.partial += outcome.partial;
    total.stray += outcome.stray;
    total.temporary += outcome.temporary;
    total.onlyInTheTrash += outcome.onlyInTheTrash;
    total.inBoth += outcome.inBoth;
    if (!otherMover()) {
      EXPECT_EQ(outcome.lost, 0) << "files lost";
      EXPECT_EQ(outcome.partial, 0) << "partial files under a final name";
      EXPECT_EQ(outcome.stray, 0) << "stray names";
    }
    std::filesystem::remove_all(from);
    std::filesystem::remove_all(to);
    std::filesystem::remove_all(trash);
    for (const Volume* volume : cutVolumes) std::filesystem::remove(volume->pathOf("committer"));
    syncVolume(source());
    syncVolume(*destination);
    if (HasFailure()) break;
  }
  std::printf(
      "%s, %s: %d cuts, %d midway through the transfer; lost %d, partial %d, stray %d, "
      "temporary %d, only in the trash %d, in both %d (%.1f a cut)\n",
      nameOf(GetParam()).c_str(), otherMover() ? otherMover() : "tarnwick", cuts, midway,
      total.lost, total.partial, total.stray, total.temporary, total.onlyInTheTrash, total.inBoth,
      static_cast<double>(total.inBoth) / cuts);
  EXPECT_GE(midway, cuts / 5) << "the cuts did not land inside the move";
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PowerCut, testing::ValuesIn(everyCase()),
                         [](const auto& info) { return nameOf(info.param); });

// Cuts the destination right after each step by which one copy reaches the disk, in the
// order the copy takes them on this file system. A copy that reports success must have put
// the whole file there; one cut before it was confirmed must fail, since a flush that
// answered before the cut may have been under way when it came.
class CutAfterStep : public platform::CopySteps {
 public:
  // Cuts the volume once the step at this place of the order has ended; none only records.
  CutAfterStep(Volume& volume, size_t place) : volume_(volume), place_(place) {}
  void took(platform::CopyStep step) override {
    steps.push_back(step);
    if (steps.size() == place_ + 1) volume_.cut();
  }
  std::vector<platform::CopyStep> steps;

 private:
  Volume& volume_;
  size_t place_;
};

const char* nameOf(platform::CopyStep step) {
  const char* names[] = {"written out",        "flushed",  "placed", "directory flushed",
                         "replaced file kept", "confirmed"};
  return names[static_cast<int>(step)];
}

class CopyStepCut : public PowerCut {
 protected:
  // A copy of a file freshly put on the disk, into an empty directory; whether it succeeded.
  bool copy(const Text& label, const std::string& content, CutAfterStep& steps) {
    const Text from = source().pathOf("src-" + label), to = destination->pathOf("dst-" + label);
    EXPECT_EQ(::mkdir(from.c_str(), 0755), 0);
    // A replacing copy's destination directory stands already, holding the file it replaces.
    EXPECT_TRUE(::mkdir(to.c_str(), 0755) == 0 || errno == EEXIST);
    testing_support::writeFile(from + "/file", content);
    syncVolume(source());
    syncVolume(*destination);
    try {
      // A move's copy, whose success lets the move delete its source.
      const platform::EntryPath source = platform::openEntryPath((from + "/file").c_str(), "test");
      const platform::EntryPath target = platform::openEntryPath((to + "/file").c_str(), "test");
      platform::copyFileAt(source.directory.get(), source.name.c_str(), target.directory.get(),
                           target.name.c_str(), {platform::CopyPurpose::Move, &steps});
      return true;
    } catch (const platform::Failure&) {
      return false;
    }
  }
};

TEST_P(CopyStepCut, ACopyCutAfterAnyStepReportsSuccessOnlyWhenTheFileIsWholeOnTheDisk) {
  const std::string content = faults::patternOf("stepwise", size_t{3} << 20);
  CutAfterStep order(*destination, SIZE_MAX);
  ASSERT_TRUE(copy("uncut", content, order));
  ASSERT_FALSE(order.steps.empty()) << "the copy told of no step";

  for (size_t place = 0; place < order.steps.size(); ++place) {
    const Text label = "step" + std::to_string(place);
    SCOPED_TRACE("cut after step " + std::to_string(place + 1) + ", " + nameOf(order.steps[place]));
    CutAfterStep cut(*destination, place);
    const bool copied = copy(label, content, cut);
    EXPECT_GT(cut.steps.size(), place) << "the copy never came to the step";
    destination->remount();
    if (HasFatalFailure()) return;

    const faults::Tree arrived = faults::treeOf(destination->pathOf("dst-" + label));
    const bool whole = arrived == faults::files({{"file", content}});
    std::printf("%s: cut after step %zu (%s): the copy %s, the file %s\n",
                nameOf(GetParam()).c_str(), place + 1, nameOf(order.steps[place]),
                copied ? "succeeded" : "failed", whole ? "whole" : "not there whole");
    if (copied) {
      EXPECT_TRUE(whole) << "the copy reported success, yet the file is not whole";
    }
    // A flush that returned 0 says nothing of a file system that went down under it.
    if (order.steps[place] != platform::CopyStep::Confirmed) {
      EXPECT_FALSE(copied)
          << "a copy whose destination went down before it was confirmed succeeded";
    }
    EXPECT_TRUE(arrived.empty() || whole) << "something else than the whole file stands there";
    EXPECT_EQ(testing_support::readFile(source().pathOf("src-" + label + "/file")), content)
        << "the source suffered";
  }
}

// A copy over a file with other content moves that file to the trash and only then puts
// itself in place. A cut after any step, also between those two, leaves the old file whole
// in exactly one of the two places, with its record where it is in the trash.
TEST_P(CopyStepCut, AReplacingCopyCutAfterAnyStepKeepsTheOldFileWholeAtItsNameOrInTheTrash) {
  const std::string old = faults::patternOf("old", size_t{1} << 20);
  const std::string content = faults::patternOf("new", size_t{1} << 20);
  const Text trash = destination->top() + "/.Trash-" + std::to_string(::geteuid());
  const auto replace = [&](const Text& label, CutAfterStep& steps) {
    EXPECT_EQ(::mkdir(destination->pathOf("dst-" + label).c_str(), 0755), 0);
    testing_support::writeFile(destination->pathOf("dst-" + label + "/file"), old);
    return copy(label, content, steps);
  };
  CutAfterStep order(*destination, SIZE_MAX);
  ASSERT_TRUE(replace("uncut", order));
  ASSERT_NE(std::find(order.steps.begin(), order.steps.end(), platform::CopyStep::ReplacedKept),
            order.steps.end())
      << "the old file never went to the trash";

  for (size_t place = 0; place < order.steps.size(); ++place) {
    const Text label = "replace" + std::to_string(place);
    SCOPED_TRACE("cut after step " + std::to_string(place + 1) + ", " + nameOf(order.steps[place]));
    CutAfterStep cut(*destination, place);
    const bool copied = replace(label, cut);
    destination->remount();
    if (HasFatalFailure()) return;

    const Text standing = destination->pathOf("dst-" + label + "/file");
    const bool oldAtItsName =
        testing_support::pathExists(standing) && testing_support::readFile(standing) == old;
    int oldInTheTrash = 0;
    for (const testing_support::TrashEntry& entry : testing_support::trashEntriesIn(trash))
      if (entry.present && entry.path == "dst-" + label + "/file") {
        EXPECT_TRUE(entry.wellFormed) << "a record not whole";
        EXPECT_EQ(testing_support::readFile(trash + "/files/" + entry.name), old)
            << "the old file is not whole in the trash";
        ++oldInTheTrash;
      }
    std::printf("%s: cut after step %zu (%s): the copy %s, the old file %s\n",
                nameOf(GetParam()).c_str(), place + 1, nameOf(order.steps[place]),
                copied ? "succeeded" : "failed",
                oldAtItsName    ? "at its name"
                : oldInTheTrash ? "in the trash"
                                : "gone");
    EXPECT_EQ(oldAtItsName + oldInTheTrash, 1) << "the old file is not in exactly one place";
    const faults::Tree arrived = faults::treeOf(destination->pathOf("dst-" + label));
    if (copied) {
      EXPECT_EQ(arrived, faults::files({{"file", content}})) << "the copy is not whole";
    }
    EXPECT_TRUE(arrived.empty() || arrived == faults::files({{"file", content}}) || oldAtItsName)
        << "something else than a whole file stands there";
  }
}

// One copy cuts only its destination: within one file system, or from another.
INSTANTIATE_TEST_SUITE_P(WithinAndAcross, CopyStepCut,
                         testing::Values(Case{Kind::Ext4, Layout::Within},
                                         Case{Kind::Ext4, Layout::AcrossCuttingTheDestination},
                                         Case{Kind::Xfs, Layout::Within},
                                         Case{Kind::Xfs, Layout::AcrossCuttingTheDestination}),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
