/*
 * Clicks the copy and move buttons and inspects the chooser they open: its caption, its pending
 * names, its starting directory and how it is shown. The same tests run for both modes. The
 * chooser is examined inside the callback given to clickWithChooserShown, which copies what it
 * sees into locals that are checked after the click returns. No test here confirms a transfer, so
 * several of them also require that no file call was made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "support/ChooserSession.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::clickWithChooserShown;
using testing_support::pendingNames;
using testing_support::TestProgram;
using testing_support::Text;

struct Mode {
  const char* button;
  const char* caption;
};

void PrintTo(const Mode& mode, std::ostream* out) {
  *out << mode.button;
}

// The captions are compared exactly, and the chooser's OK button picks between copying and moving
// by this text.
const Mode kModes[] = {{"btnCOPY", "Copy File(s)..."}, {"btnMOVE", "Move File(s)..."}};

class HandOff : public testing::TestWithParam<Mode> {
 protected:
  // Ten files f0 ... f9 in a subdirectory the main window shows.
  void SetUp() override {
    test.dir.createDir("src");
    // One digit per name keeps name order and index in step, so entry 5 is "f5" in the tests
    // below.
    for (char digit = '0'; digit <= '9'; ++digit)
      testing_support::writeFile(test.dir.pathOf("src/f") + digit, "data");
    test.openDirectory(test.dir.pathOf("src"));
  }

  TestProgram test;
};

TEST_P(HandOff, WithoutACurrentFileShowsNoChooserAndTouchesNothing) {
  ASSERT_EQ(test.main().File1.currentFileName(), "");
  // Selects an entry without making one current, which shows that the command is guarded by the
  // current file and not by the selection.
  test.main().File1.setSelected(3, true);
  EXPECT_FALSE(clickWithChooserShown(test, GetParam().button, [](chooser::FrmNavigate&) {}));
  EXPECT_EQ(test.navigate(), nullptr);
  EXPECT_THAT(test.files.calls(), IsEmpty());
  EXPECT_THAT(test.dialogs.asked(), IsEmpty());
}

TEST_P(HandOff, ShowsTheChooserModallyUnderTheModeCaptionWithTheSelectedNamesInListOrder) {
  // Picked out of order on purpose: 5, 2, 9 must arrive as f2, f5, f9.
  test.select({5, 2, 9});
  Text caption;
  std::vector<Text> pending;
  Text chooserDirectory;
  bool modal = false;
  bool listHidden = false;
  EXPECT_TRUE(clickWithChooserShown(test, GetParam().button, [&](chooser::FrmNavigate& navigate) {
    caption = navigate.window.widget()->windowTitle().toStdString();
    pending = pendingNames(navigate);
    chooserDirectory = navigate.Dir1.path();
    modal = navigate.window.widget()->windowModality() == Qt::ApplicationModal;
    listHidden = !navigate.List1.widget()->isVisible();
  }));
  EXPECT_EQ(caption, GetParam().caption);
  EXPECT_THAT(pending, ElementsAre("f2", "f5", "f9"));
  // The main window shows "src" at this point, so the two directories differ and a chooser that
  // followed the main window would fail here.
  EXPECT_EQ(chooserDirectory, test.dir.path()) << "the chooser starts on the working directory";
  EXPECT_TRUE(modal);
  EXPECT_TRUE(listHidden);
  EXPECT_THAT(test.files.calls(), IsEmpty());
}

TEST_P(HandOff, WithACurrentFileButNoSelectionOpensAnEmptyChooser) {
  test.main().File1.setCurrent(4);
  // The placeholder makes the emptiness check meaningful: were the callback not run, the list
  // would still hold one entry.
  std::vector<Text> pending{"not read"};
  EXPECT_TRUE(clickWithChooserShown(test, GetParam().button, [&](chooser::FrmNavigate& navigate) {
    pending = pendingNames(navigate);
  }));
  EXPECT_THAT(pending, IsEmpty());
}

TEST_P(HandOff, HandsOverNamesExactlyAsListed) {
  for (const char* name : {" a.txt", "a.txt", "b.txt  "})
    testing_support::writeFile(test.dir.pathOf("src/") + name, name);
  test.main().File1.refresh();
  std::vector<int> picked;
  for (int index = 0; index < test.main().File1.entryCount(); ++index) {
    const Text name = test.main().File1.entryText(index);
    // Leaves out the plain "a.txt", so trimming the blank from " a.txt" would hand over the name
    // of a different existing file.
    if (name == " a.txt" || name == "b.txt  ") picked.push_back(index);
  }
  test.select(picked);
  std::vector<Text> pending;
  clickWithChooserShown(test, GetParam().button,
                        [&](chooser::FrmNavigate& navigate) { pending = pendingNames(navigate); });
  EXPECT_THAT(pending, testing::UnorderedElementsAre(" a.txt", "b.txt  "));
}

TEST_P(HandOff, AfterCancelTheNextHandOffStartsFromAFreshChooserOnTheWorkingDirectory) {
  test.select({0, 1});
  bool cancelled = false;
  clickWithChooserShown(test, GetParam().button, [&](chooser::FrmNavigate& navigate) {
    // Directory and caption are changed before the cancel, so anything carried over into the next
    // chooser would show up in the checks at the end.
    navigate.Dir1.setPath(test.dir.pathOf("src"));
    navigate.window.setCaption("Form Navigate");
    testing_support::controlOf(navigate.window, "btnCANCEL")->setFocus();
    QTest::keyClick(testing_support::controlOf(navigate.window, "btnCANCEL"), Qt::Key_Space);
    cancelled = test.navigate() == nullptr;
  });
  EXPECT_TRUE(cancelled);
  // The cancelled hand-off leaves the main list as it was, so the first two entries are deselected
  // by hand; otherwise f0 and f1 would be handed over along with f7.
  test.main().File1.setSelected(0, false);
  test.main().File1.setSelected(1, false);
  test.select({7});
  std::vector<Text> pending;
  Text chooserDirectory, caption;
  clickWithChooserShown(test, GetParam().button, [&](chooser::FrmNavigate& navigate) {
    pending = pendingNames(navigate);
    chooserDirectory = navigate.Dir1.path();
    caption = navigate.window.caption();
  });
  EXPECT_THAT(pending, ElementsAre("f7"));
  EXPECT_EQ(chooserDirectory, test.dir.path());
  EXPECT_EQ(caption, GetParam().caption);
  EXPECT_THAT(test.files.calls(), IsEmpty());
}

// A hand-off that ends after the load leaves a chooser loaded and hidden; the next one must
// not add its names to those.
TEST_P(HandOff, DiscardsAChooserLeftLoadedByAnEarlierHandOff) {
  chooser::FrmNavigate& stale = test.program().loadNavigate();
  stale.window.setCaption("Move File(s)...");
  // If this chooser were reused, the pending names would be f0 and f3 instead of f3 alone.
  stale.List1.addEntry("f0");
  test.select({3});
  std::vector<Text> pending;
  clickWithChooserShown(test, GetParam().button,
                        [&](chooser::FrmNavigate& navigate) { pending = pendingNames(navigate); });
  EXPECT_THAT(pending, ElementsAre("f3"));
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, HandOff, testing::ValuesIn(kModes),
                         [](const auto& info) { return Text(info.param.button); });

}  // namespace
