#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <cstdlib>
#include <functional>

#include "faults/Faults.h"
#include "faults/ProgramSteps.h"

namespace {

using faults::Text;
using testing_support::TempDir;
using testing_support::TestProgram;

// A second drive for real: a tmpfs mounted at "t1" in the home directory (so the drive rule
// lists it), holding "sub/deeper" and, at "sub/m2", a tmpfs of its own. "t3" is a third drive
// that goes away while listed. The program starts on the root drive or inside "t1/sub".
class DriveMounts : public testing::Test {
 protected:
  void start(bool insideT1) {
    const char* home = std::getenv("HOME");
    if (home) savedHome_ = home;
    test_ = std::make_unique<TestProgram>(nullptr, [&](TempDir& dir) -> Text {
      ::setenv("HOME", dir.path().c_str(), 1);
      home_ = dir.path();
      std::string whyNot;
      dir.createDir("t1");
      dir.createDir("t3");
      t1_ = faults::Mounted::tmpfs(dir.pathOf("t1"), 1 << 20, whyNot);
      if (t1_) {
        dir.createDir("t1/sub/deeper");
        dir.createDir("t1/sub/m2");
        dir.createFile("t1/top.txt");
        m2_ = faults::Mounted::tmpfs(dir.pathOf("t1/sub/m2"), 1 << 20, whyNot);
        t3_ = faults::Mounted::tmpfs(dir.pathOf("t3"), 1 << 20, whyNot);
      }
      whyNot_ = whyNot;
      return insideT1 && t1_ ? dir.pathOf("t1/sub") : dir.path();
    });
  }
  void TearDown() override {
    // The mounts go first, so that the program's directory can be removed with them gone.
    m2_.reset();
    t1_.reset();
    t3_.reset();
    test_.reset();
    if (savedHome_)
      ::setenv("HOME", savedHome_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  bool mounted() const { return t1_ && m2_ && t3_; }
  Text at(const Text& relative) const { return home_ + "/" + relative; }

  std::unique_ptr<TestProgram> test_;
  std::unique_ptr<faults::Mounted> t1_, m2_, t3_;
  std::string whyNot_;
  Text home_;
  std::optional<std::string> savedHome_;
};

int driveIndex(platform::DriveList& list, const Text& mountPoint) {
  auto* combo = static_cast<QComboBox*>(list.widget());
  for (int index = 0; index < combo->count(); ++index)
    if (combo->itemData(index).toByteArray().toStdString().rfind(mountPoint + " [", 0) == 0)
      return index;
  ADD_FAILURE() << "no drive at " << mountPoint;
  return -1;
}

// The user opens the drop-down, which reads the drives again, and picks the drive mounted
// at the mount point.
void pickDrive(platform::DriveList& list, const Text& mountPoint) {
  list.reload();
  list.pick(driveIndex(list, mountPoint));
}

void openPath(platform::DirectoryList& list, const Text& path) {
  for (int index = 0; index < list.entryCount(); ++index)
    if (list.entryPath(index) == path) return list.openEntry(index);
  ADD_FAILURE() << "no entry for " << path;
}

Text mountPointOf(TestProgram& test, const Text& driveText) {
  for (const platform::Drive& drive : test.program().services().drives.known())
    if (drive.text == driveText) return drive.mountPoint;
  return "?" + driveText;
}

struct Lists {
  platform::DriveList& drives;
  platform::DirectoryList& dirs;
};

struct Case {
  const char* name;
  bool startInsideT1;
  // Steps on the main window's lists or the chooser's, given the home directory's paths.
  std::function<void(Lists, const std::function<Text(const Text&)>&)> steps;
  Text path;   // where the directory list ends, relative to home ("" for home itself)
  Text drive;  // the mount point of its drive, relative to home, or "/" for the start's drive
};

const Case kCases[] = {
    {"StartOnTheRootDrive", false, [](Lists, auto) {}, "", "/"},
    {"StartInsideTheDrive", true, [](Lists, auto) {}, "t1/sub", "t1"},
    {"PickTheDrive", false, [](Lists l, auto at) { pickDrive(l.drives, at("t1")); }, "t1", "t1"},
    {"OpenTheChainsTopEntry", false,
     [](Lists l, auto at) {
       pickDrive(l.drives, at("t1"));
       openPath(l.dirs, at("t1/sub"));
       openPath(l.dirs, at("t1/sub/deeper"));
       l.dirs.openEntry(0);
     },
     "t1", "t1"},
    {"OpenTheChainsTopEntryStartingInsideTheDrive", true,
     [](Lists l, auto) { l.dirs.openEntry(0); }, "t1", "t1"},
    {"OpenAMountPointFromTheRootDrive", false, [](Lists l, auto at) { openPath(l.dirs, at("t1")); },
     "t1", "/"},
    {"OpenAMountPointOnTheDrive", false,
     [](Lists l, auto at) {
       pickDrive(l.drives, at("t1"));
       openPath(l.dirs, at("t1/sub"));
       openPath(l.dirs, at("t1/sub/m2"));
     },
     "t1/sub/m2", "t1"},
    {"PickTheDriveAgainAfterBrowsing", false,
     [](Lists l, auto at) {
       pickDrive(l.drives, at("t1"));
       openPath(l.dirs, at("t1/sub"));
       openPath(l.dirs, at("t1/sub/deeper"));
       pickDrive(l.drives, at("t1"));
     },
     "t1/sub/deeper", "t1"},
};

class DriveChain : public DriveMounts, public testing::WithParamInterface<Case> {};

void expectOnDrive(TestProgram& test, Lists lists, const Text& path, const Text& root) {
  EXPECT_EQ(lists.dirs.path(), path);
  EXPECT_EQ(lists.dirs.driveRoot(), root);
  EXPECT_EQ(lists.dirs.entryPath(0), root) << "the chain starts at the drive's root";
  EXPECT_EQ(mountPointOf(test, lists.drives.currentDrive()), root) << "the drive list names it";
}

TEST_P(DriveChain, TheDirectoryListStaysOnItsDrive) {
  const Case& c = GetParam();
  start(c.startInsideT1);
  if (!mounted()) GTEST_SKIP() << "no second drive: " << whyNot_;
  auto at = [this](const Text& relative) {
    return relative.empty() ? home_ : this->at(relative);
  };
  const Text startRoot = mountPointOf(*test_, test_->main().Drive1.currentDrive());
  const Text root = c.drive == "/" ? startRoot : at(c.drive);

  Lists main{test_->main().Drive1, test_->main().Dir1};
  c.steps(main, at);
  expectOnDrive(*test_, main, at(c.path), root);
  EXPECT_EQ(test_->main().File1.path(), at(c.path));

  // The chooser's lists keep to their drive by the same rule. It starts on the working
  // directory, so its steps start from the same place.
  test_->dir.createFile("chosen.txt");
  test_->openDirectory(test_->dir.path());
  test_->main().File1.refresh();
  test_->select({0});
  const bool shown = testing_support::clickWithChooserShown(
      *test_, "btnCOPY", [&](chooser::FrmNavigate& navigate) {
        Lists chooser{navigate.Drive1, navigate.Dir1};
        c.steps(chooser, at);
        expectOnDrive(*test_, chooser, at(c.path), root);
      });
  EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveChain, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveMounts, AFailedDriveChangeKeepsTheFormerDirectory) {
  start(false);
  if (!mounted()) GTEST_SKIP() << "no second drive: " << whyNot_;
  auto& main = test_->main();
  pickDrive(main.Drive1, at("t1"));
  openPath(main.Dir1, at("t1/sub"));
  // The drive goes away after the drive list read it.
  main.Drive1.reload();
  t3_.reset();
  ASSERT_EQ(::rmdir(at("t3").c_str()), 0);
  main.Drive1.pick(driveIndex(main.Drive1, at("t3")));
  EXPECT_EQ(mountPointOf(*test_, main.Drive1.currentDrive()), at("t3"));
  EXPECT_EQ(main.Dir1.path(), at("t1/sub"));
  EXPECT_EQ(main.Dir1.driveRoot(), at("t1"));
  EXPECT_EQ(main.File1.path(), at("t1/sub"));
  EXPECT_TRUE(test_->dialogs.asked().empty());
}

}  // namespace
