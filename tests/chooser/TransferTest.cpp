#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

#include <algorithm>

#include <QTest>
#include <QWidget>

#include "support/ChooserSession.h"
#include "support/ImageMount.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::clickWithChooserShown;
using testing_support::controlOf;
using testing_support::mainFileNames;
using testing_support::pendingNames;
using testing_support::TestProgram;
using testing_support::Text;

const Text kCopy = "Copy File(s)...";
const Text kMove = "Move File(s)...";

// Files a, b and c in "src", which the main window shows, and an empty "dst", which the
// chooser shows; the chooser is loaded with a caption and pending names, as a hand-off
// leaves it.
class Transfer : public testing::Test {
 protected:
  Transfer() {
    test.dir.createDir("src");
    test.dir.createDir("dst");
    for (const char* name : {"a", "b", "c"})
      testing_support::writeFile(test.dir.pathOf("src/") + name, Text("content of ") + name);
    test.openDirectory(src());
  }

  Text src() const { return test.dir.pathOf("src"); }
  Text dst() const { return test.dir.pathOf("dst"); }

  chooser::FrmNavigate& load(const Text& caption, const std::vector<Text>& names,
                             const Text& destination) {
    chooser::FrmNavigate& navigate = test.program().loadNavigate();
    navigate.window.setCaption(caption);
    for (const Text& name : names) navigate.List1.addEntry(name);
    navigate.Dir1.setPath(destination);
    return navigate;
  }

  void clickOk() { QTest::mouseClick(controlOf(test.navigate()->window, "btnOK"), Qt::LeftButton); }

  Text copyCall(const Text& name) const {
    return "copy " + src() + "/" + name + " " + dst() + "/" + name;
  }
  Text deleteCall(const Text& name) const { return "delete " + src() + "/" + name; }

  // A file that appears in the source directory shows in the main list only after a refresh.
  void addUnlistedFile() { test.dir.createFile("src/new"); }
  bool mainListRefreshed() {
    const auto names = mainFileNames(test);
    return std::find(names.begin(), names.end(), "new") != names.end();
  }

  TestProgram test;
};

TEST_F(Transfer, CopyCopiesEveryPendingFileRefreshesTheMainListAndCloses) {
  load(kCopy, {"a", "b", "c"}, dst());
  addUnlistedFile();
  clickOk();
  EXPECT_THAT(test.files.calls(), ElementsAre(copyCall("a"), copyCall("b"), copyCall("c")));
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "b", "c"));
  EXPECT_EQ(test.dir.read("dst/b"), "content of b");
  EXPECT_THAT(test.dir.list("src"), ElementsAre("a", "b", "c", "new"));
  EXPECT_TRUE(mainListRefreshed());
  EXPECT_EQ(test.navigate(), nullptr);
}

TEST_F(Transfer, MoveCopiesThenDeletesEachFileBeforeTheNext) {
  load(kMove, {"a", "b"}, dst());
  clickOk();
  EXPECT_THAT(test.files.calls(),
              ElementsAre(copyCall("a"), deleteCall("a"), copyCall("b"), deleteCall("b")));
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "b"));
  EXPECT_THAT(test.dir.list("src"), ElementsAre("c"));
  EXPECT_THAT(mainFileNames(test), ElementsAre("c"));
  EXPECT_EQ(test.navigate(), nullptr);
}

TEST_F(Transfer, AnEmptyPendingListRefreshesAndCloses) {
  load(kMove, {}, dst());
  addUnlistedFile();
  clickOk();
  EXPECT_THAT(test.files.calls(), IsEmpty());
  EXPECT_TRUE(mainListRefreshed());
  EXPECT_EQ(test.navigate(), nullptr);
}

TEST_F(Transfer, ACaptionThatIsNeitherModeDoesNothing) {
  for (const Text& caption :
       {Text("Form Navigate"), Text("copy file(s)..."), Text("Move File(s)... "),
        Text(" Copy File(s)..."), Text("Copy File(s).."), Text("")}) {
    SCOPED_TRACE(caption);
    chooser::FrmNavigate& navigate = load(caption, {"a"}, dst());
    addUnlistedFile();
    clickOk();
    EXPECT_THAT(test.files.calls(), IsEmpty());
    EXPECT_FALSE(mainListRefreshed());
    ASSERT_EQ(test.navigate(), &navigate);
    EXPECT_EQ(navigate.window.caption(), caption);
  }
}

TEST_F(Transfer, AMoveFailingAtTheSecondCopyStopsThereAndASecondOkStopsAtTheFirstName) {
  chooser::FrmNavigate& navigate = load(kMove, {"a", "b", "c"}, dst());
  test.files.failAtCall(3);
  clickOk();
  EXPECT_THAT(test.files.calls(), ElementsAre(copyCall("a"), deleteCall("a"), copyCall("b")));
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a"));
  EXPECT_THAT(test.dir.list("src"), ElementsAre("b", "c"));
  EXPECT_THAT(mainFileNames(test), ElementsAre("a", "b", "c")) << "not refreshed";
  ASSERT_EQ(test.navigate(), &navigate);
  EXPECT_THAT(pendingNames(navigate), ElementsAre("a", "b", "c"));
  EXPECT_EQ(navigate.window.caption(), kMove);
  EXPECT_EQ(navigate.Dir1.path(), dst());

  clickOk();
  EXPECT_EQ(test.files.calls().size(), 4u);
  EXPECT_EQ(test.files.calls().back(), copyCall("a"));
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a"));
  EXPECT_THAT(test.dir.list("src"), ElementsAre("b", "c"));
  EXPECT_EQ(test.navigate(), &navigate);
}

TEST_F(Transfer, AFailedDeleteLeavesTheFileInBothDirectories) {
  load(kMove, {"a", "b"}, dst());
  test.files.failAtCall(2);
  clickOk();
  EXPECT_THAT(test.files.calls(), ElementsAre(copyCall("a"), deleteCall("a")));
  EXPECT_TRUE(test.dir.exists("src/a"));
  EXPECT_TRUE(test.dir.exists("dst/a"));
  EXPECT_FALSE(test.dir.exists("dst/b"));
  EXPECT_NE(test.navigate(), nullptr);
}

// The file systems' commit ends every transfer once, after its last file: a complete one,
// and one that a failure cut short, whose handled files are then on the disk as well.
TEST_F(Transfer, CommitsOnceAfterTheLastFileAlsoWhenAFailureEndsIt) {
  struct Case {
    const char* name;
    int failAt;
    size_t callsBefore;
  };
  for (const Case& c : {Case{"complete", 0, 4}, Case{"failing at the second copy", 3, 3}}) {
    SCOPED_TRACE(c.name);
    TestProgram fresh;
    fresh.dir.createDir("src");
    fresh.dir.createDir("dst");
    for (const char* name : {"a", "b"}) fresh.dir.createFile(Text("src/") + name, name);
    fresh.openDirectory(fresh.dir.pathOf("src"));
    chooser::FrmNavigate& navigate = fresh.program().loadNavigate();
    navigate.window.setCaption(kMove);
    for (const char* name : {"a", "b"}) navigate.List1.addEntry(name);
    navigate.Dir1.setPath(fresh.dir.pathOf("dst"));
    fresh.files.failAtCall(c.failAt);
    QTest::mouseClick(controlOf(navigate.window, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(fresh.files.transfersBegun(), 1);
    EXPECT_EQ(fresh.files.commits(), 1);
    EXPECT_EQ(fresh.files.callsBeforeCommit(), c.callsBefore);
    EXPECT_EQ(fresh.navigate() == nullptr, c.failAt == 0);
  }
}

// Nothing is reported done that is not on the disk: a commit that fails fails the transfer
// as a failed copy would, with the copies standing.
TEST_F(Transfer, AFailedCommitFailsTheTransfer) {
  chooser::FrmNavigate& navigate = load(kCopy, {"a", "b"}, dst());
  addUnlistedFile();
  test.files.failCommit();
  clickOk();
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "b"));
  EXPECT_FALSE(mainListRefreshed());
  EXPECT_EQ(test.navigate(), &navigate);
}

// The same with a real file system: copies onto ext4 or xfs are left to the commit, and a
// file system that goes down before it (as under a power cut) fails the transfer.
TEST_F(Transfer, ACopyOntoAFileSystemThatGoesDownBeforeTheCommitFails) {
  for (const char* kind : {"ext4", "xfs"}) {
    SCOPED_TRACE(kind);
    std::string whyNot;
    const auto mount = testing_support::ImageMount::make(kind, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    if (!mount->canCut(whyNot)) GTEST_SKIP() << whyNot;
    chooser::FrmNavigate& navigate = load(kCopy, {"a", "b"}, mount->path());
    test.files.insideCommit([&mount] {
      const int fd = ::open(mount->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      std::uint32_t noLogFlush = 2;
      EXPECT_EQ(::ioctl(fd, _IOR('X', 125, std::uint32_t), &noLogFlush), 0) << "shutdown";
      ::close(fd);
    });
    addUnlistedFile();
    clickOk();
    EXPECT_FALSE(mainListRefreshed());
    ASSERT_EQ(test.navigate(), &navigate);
    test.program().unloadNavigate();
    ::unlink(test.dir.pathOf("src/new").c_str());
  }
}

TEST_F(Transfer, ASecondOkAfterAFailedCopyCopiesAgainFromTheFirstName) {
  load(kCopy, {"a", "b", "c"}, dst());
  test.files.failAtCall(2);
  clickOk();
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a"));
  ASSERT_NE(test.navigate(), nullptr);
  testing_support::writeFile(test.dir.pathOf("src/a"), "changed a");

  clickOk();
  EXPECT_THAT(test.files.calls(), ElementsAre(copyCall("a"), copyCall("b"), copyCall("a"),
                                              copyCall("b"), copyCall("c")));
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "b", "c"));
  EXPECT_EQ(test.dir.read("dst/a"), "changed a") << "the earlier copy is replaced";
  EXPECT_EQ(test.navigate(), nullptr);
}

// The transfer never compares the directories; the copy refuses to copy a file onto itself,
// so a move into the directory it comes from keeps the file.
TEST_F(Transfer, AMoveIntoTheSourceDirectoryKeepsTheFile) {
  ASSERT_EQ(::symlink(src().c_str(), test.dir.pathOf("alias").c_str()), 0);
  for (const Text& destination : {src(), test.dir.pathOf("alias")}) {
    SCOPED_TRACE(destination);
    chooser::FrmNavigate& navigate = load(kMove, {"a", "b"}, destination);
    clickOk();
    EXPECT_EQ(test.files.calls().back(), "copy " + src() + "/a " + destination + "/a");
    EXPECT_EQ(test.dir.read("src/a"), "content of a");
    EXPECT_THAT(test.dir.list("src"), ElementsAre("a", "b", "c"));
    EXPECT_EQ(test.navigate(), &navigate);
  }
  EXPECT_EQ(test.files.calls().size(), 2u) << "no delete ran";
}

TEST_F(Transfer, TakesPendingNamesExactlyAsTheyStand) {
  testing_support::writeFile(test.dir.pathOf("src/ a"), "spaced a");
  load(kMove, {" a"}, dst());
  clickOk();
  EXPECT_THAT(test.dir.list("dst"), ElementsAre(" a"));
  EXPECT_EQ(test.dir.read("dst/ a"), "spaced a");
  EXPECT_EQ(test.dir.read("src/a"), "content of a");
}

// Through the real buttons: Copy in the main window, OK in the shown chooser.
TEST_F(Transfer, AShownChooserTransfersOnOkAndTheHandOffReturns) {
  test.select({0, 2});
  bool closedByOk = false;
  clickWithChooserShown(test, "btnMOVE", [&](chooser::FrmNavigate& navigate) {
    navigate.Dir1.setPath(dst());
    QTest::mouseClick(controlOf(navigate.window, "btnOK"), Qt::LeftButton);
    closedByOk = test.navigate() == nullptr;
  });
  EXPECT_TRUE(closedByOk);
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "c"));
  EXPECT_THAT(mainFileNames(test), ElementsAre("b"));
}

}  // namespace
