#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <thread>

#include "support/ChooserSession.h"

namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::clickWithChooserShown;
using testing_support::controlOf;
using testing_support::mainFileNames;
using testing_support::TestProgram;
using testing_support::Text;

const Text kCopy = "Copy File(s)...";
const Text kMove = "Move File(s)...";
constexpr off_t kBigSize = off_t{24} << 20;
const Text kBigStart = "start of big";
const Text kBigEnd = "end of big";

QWidget* progressWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("frmPROGRESS")) return widget;
  return nullptr;
}

bool progressWindowShown() {
  QWidget* window = progressWindow();
  return window && window->isVisible();
}

Text labelText(QWidget& window, const char* name) {
  auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text().toStdString() : "(no " + Text(name) + ")";
}

// What the progress window showed at one moment.
struct Sight {
  Text file;
  Text place;
  Text bytes;
  bool operator==(const Sight&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sight& sight) {
  return out << "{" << sight.file << ", " << sight.place << ", " << sight.bytes << "}";
}

// Looks at the progress window each time it is about to repaint, keeps what it saw, and
// hands the window to a step that may act in it as the user would. Every change the window
// shows asks for a repaint, so no moment passes unseen: a look from the event loop's idle
// turns could miss them all, as the window thread takes its events between stretches of a
// copy without ever waiting for more.
class ProgressWatch : public QObject {
 public:
  using Step = std::function<void(QWidget& window, const Sight& sight)>;
  explicit ProgressWatch(Step step = nullptr) : step_(std::move(step)) {
    qApp->installEventFilter(this);
  }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }

  std::vector<Sight> sights;
  std::vector<int> bars;  // the bar's value at each sight
  std::vector<Text> timesLeft;
  std::vector<QWidget*> owners;
  std::vector<Text> captions;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || looking_) return false;
    QWidget* window = progressWindow();
    if (window && (receiver == window || receiver == window->windowHandle())) {
      looking_ = true;
      look(*window);
      looking_ = false;
    }
    return false;
  }

 private:
  void look(QWidget& window) {
    if (!window.isVisible()) return;
    const Sight sight{labelText(window, "lblFILE"), labelText(window, "lblPLACE"),
                      labelText(window, "lblBYTES")};
    if (!sights.empty() && sights.back() == sight) return;
    sights.push_back(sight);
    auto* bar = window.findChild<QWidget*>(QStringLiteral("barTRANSFER"));
    bars.push_back(bar ? bar->property("value").toInt() : -1);
    timesLeft.push_back(labelText(window, "lblTIMELEFT"));
    owners.push_back(window.parentWidget());
    captions.push_back(window.windowTitle().toStdString());
    if (step_) step_(window, sight);
  }

  Step step_;
  bool looking_ = false;
};

void clickStop(QWidget& window) {
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnSTOP")), Qt::LeftButton);
}

// Files a, big and c in "src", which the main window shows, and an empty "dst"; big is large
// enough that its copy reports in several stretches.
class TransferProgress : public testing::Test {
 protected:
  TransferProgress() {
    test.dir.createDir("src");
    test.dir.createDir("dst");
    testing_support::writeFile(test.dir.pathOf("src/a"), "content of a");
    writeBigFile(test.dir.pathOf("src/big"));
    testing_support::writeFile(test.dir.pathOf("src/c"), "content of c");
    test.openDirectory(test.dir.pathOf("src"));
  }

  // Data all through: holes would be passed over in one step.
  static void writeBigFile(const Text& path) {
    std::string content(static_cast<size_t>(kBigSize), 'x');
    content.replace(0, kBigStart.size(), kBigStart);
    content.replace(content.size() - kBigEnd.size(), kBigEnd.size(), kBigEnd);
    testing_support::writeFile(path, content);
  }

  bool bigIsWhole(const Text& name) {
    const std::string content = test.dir.read(name);
    return content.size() == static_cast<size_t>(kBigSize) &&
           content.compare(0, kBigStart.size(), kBigStart) == 0 &&
           content.compare(content.size() - kBigEnd.size(), kBigEnd.size(), kBigEnd) == 0;
  }

  // The window shows at the first chance and is brought up to date at every one.
  void showProgressAtOnce() { test.program().services().progressTiming = {0ms, 0ms, 3000ms, 0ms}; }

  chooser::FrmNavigate& loadShown(const Text& caption) {
    chooser::FrmNavigate& navigate = test.program().loadNavigate();
    navigate.window.setCaption(caption);
    for (const char* name : {"a", "big", "c"}) navigate.List1.addEntry(name);
    navigate.Dir1.setPath(test.dir.pathOf("dst"));
    navigate.window.show();
    return navigate;
  }

  void clickOk() { QTest::mouseClick(controlOf(test.navigate()->window, "btnOK"), Qt::LeftButton); }

  Text copyCall(const Text& name) const {
    return "copy " + test.dir.pathOf("src/" + name) + " " + test.dir.pathOf("dst/" + name);
  }
  Text deleteCall(const Text& name) const { return "delete " + test.dir.pathOf("src/" + name); }

  TestProgram test;
};

TEST_F(TransferProgress, ALongTransferShowsEachFileItsPlaceAndTheBytesCopiedThenCloses) {
  showProgressAtOnce();
  chooser::FrmNavigate& navigate = loadShown(kCopy);
  QWidget* chooserWidget = navigate.window.widget();
  ProgressWatch watch;
  clickOk();

  EXPECT_THAT(watch.sights, Contains(Sight{"a", "1 of 3", ""}));
  EXPECT_THAT(watch.sights, Contains(Sight{"a", "1 of 3", "12 bytes of 12 bytes"}));
  EXPECT_THAT(watch.sights, Contains(Sight{"big", "2 of 3", "24.0 MiB of 24.0 MiB"}));
  EXPECT_THAT(watch.sights, Contains(Sight{"c", "3 of 3", "12 bytes of 12 bytes"}));
  EXPECT_TRUE(std::all_of(watch.owners.begin(), watch.owners.end(), [&](QWidget* owner) {
    return owner == chooserWidget;
  })) << "shown over the chooser";
  EXPECT_THAT(watch.captions, Each(Text("Copying File(s)...")));
  EXPECT_FALSE(progressWindowShown()) << "closed when the transfer ended";
  EXPECT_EQ(test.navigate(), nullptr);
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "big", "c"));
  EXPECT_TRUE(bigIsWhole("dst/big"));
}

TEST_F(TransferProgress, AQuickTransferShowsNoWindow) {
  // Quick against a delay no loaded machine reaches, so the case holds at any speed.
  test.program().services().progressTiming.showAfter = std::chrono::hours(1);
  loadShown(kMove);
  ProgressWatch watch;
  clickOk();
  EXPECT_THAT(watch.sights, IsEmpty());
  EXPECT_EQ(progressWindow(), nullptr);
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "big", "c"));
  EXPECT_EQ(test.navigate(), nullptr);
}

TEST_F(TransferProgress, AFailedTransferClosesTheWindowAndKeepsTheChooser) {
  showProgressAtOnce();
  chooser::FrmNavigate& navigate = loadShown(kCopy);
  test.files.failAtCall(2);
  ProgressWatch watch;
  clickOk();
  EXPECT_THAT(watch.sights, Contains(Sight{"big", "2 of 3", ""}));
  EXPECT_FALSE(progressWindowShown());
  EXPECT_EQ(test.navigate(), &navigate);
}

// Once the files are in place the window stays up while the file systems commit them, says
// so, and offers no Stop that could no longer undo anything; a commit that fails still
// closes it and keeps the chooser.
TEST_F(TransferProgress, StaysUpWithoutStopWhileTheFilesAreWrittenToTheDisk) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a failing commit" : "a commit");
    showProgressAtOnce();
    chooser::FrmNavigate& navigate = loadShown(kCopy);
    test.files.insideCommit([] { std::this_thread::sleep_for(150ms); });
    if (fails) test.files.failCommit();
    std::vector<bool> stopEnabled;
    ProgressWatch watch([&](QWidget& window, const Sight&) {
      stopEnabled.push_back(window.findChild<QPushButton*>(QStringLiteral("btnSTOP"))->isEnabled());
    });
    clickOk();
    const Sight writing{"Writing the files to the disk", "", ""};
    ASSERT_FALSE(watch.sights.empty());
    EXPECT_EQ(watch.sights.back(), writing);
    EXPECT_EQ(watch.bars.back(), 1000);
    EXPECT_FALSE(stopEnabled.back());
    EXPECT_TRUE(stopEnabled.front());
    EXPECT_FALSE(progressWindowShown());
    EXPECT_EQ(test.navigate(), fails ? &navigate : nullptr);
    EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "big", "c"));
  }
}

int barAt(const ProgressWatch& watch, const Sight& sight) {
  for (size_t i = 0; i < watch.sights.size(); ++i)
    if (watch.sights[i] == sight) return watch.bars[i];
  return -1;
}

// The bar runs over the bytes of the whole transfer, in thousandths.
TEST_F(TransferProgress, TheBarCountsTheBytesOfTheWholeTransfer) {
  showProgressAtOnce();
  loadShown(kCopy);
  ProgressWatch watch;
  clickOk();

  ASSERT_FALSE(watch.bars.empty());
  EXPECT_TRUE(std::is_sorted(watch.bars.begin(), watch.bars.end())) << "never goes back";
  EXPECT_EQ(barAt(watch, {"a", "1 of 3", ""}), 0);
  const double whole = static_cast<double>(kBigSize + 24);
  EXPECT_EQ(barAt(watch, {"big", "2 of 3", ""}), static_cast<int>(12 * 1000 / whole));
  EXPECT_EQ(barAt(watch, {"big", "2 of 3", "24.0 MiB of 24.0 MiB"}),
            static_cast<int>(static_cast<double>(kBigSize + 12) * 1000 / whole));
  EXPECT_EQ(barAt(watch, {"c", "3 of 3", "12 bytes of 12 bytes"}), 1000);
  EXPECT_TRUE(std::any_of(watch.bars.begin(), watch.bars.end(), [](int value) {
    return value > 100 && value < 900;
  })) << "moves while the large file is copied";
}

// The sizes are looked up when the window appears; a file that changes before its copy
// counts at the size its copy finds, so the bar ends full and not short of it.
TEST_F(TransferProgress, AFileThatShrinksBeforeItsCopyStillEndsTheBarFull) {
  showProgressAtOnce();
  loadShown(kCopy);
  bool shrunk = false;
  ProgressWatch watch([&](QWidget&, const Sight& sight) {
    if (shrunk || sight.file != "big") return;
    shrunk = true;
    ASSERT_EQ(::truncate(test.dir.pathOf("src/c").c_str(), 2), 0);
  });
  clickOk();
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(barAt(watch, {"c", "3 of 3", "2 bytes of 2 bytes"}), 1000);
}

TEST_F(TransferProgress, TellsTheTimeLeftOnceTheRateIsKnown) {
  test.program().services().progressTiming = {0ms, 0ms, 0ms, 0ms};
  loadShown(kCopy);
  ProgressWatch watch;
  clickOk();
  ASSERT_FALSE(watch.timesLeft.empty());
  EXPECT_THAT(watch.timesLeft,
              Contains(testing::MatchesRegex("About [0-9]+ (second|minute|hour)s? left")));
}

TEST_F(TransferProgress, TellsNoTimeLeftBeforeTheRateIsKnown) {
  test.program().services().progressTiming = {0ms, 0ms, std::chrono::hours(1), 0ms};
  loadShown(kCopy);
  ProgressWatch watch;
  clickOk();
  ASSERT_FALSE(watch.timesLeft.empty());
  EXPECT_THAT(watch.timesLeft, Each(Text()));
}

struct StopCase {
  const char* name;
  Text caption;
  bool duringTheCopy;  // else just before it, as the second file comes up
  std::vector<Text> callsMade;
  std::vector<Text> sourceLeft;
};

class Stop : public TransferProgress, public testing::WithParamInterface<StopCase> {};

TEST_P(Stop, EndsTheTransferAsAFailureWouldAtTheSecondOfThreeFiles) {
  const StopCase& c = GetParam();
  showProgressAtOnce();
  chooser::FrmNavigate& navigate = loadShown(c.caption);
  test.dir.createFile("src/new");
  bool stopped = false;
  ProgressWatch watch([&](QWidget& window, const Sight& sight) {
    if (stopped || sight.place != "2 of 3" || sight.bytes.empty() != !c.duringTheCopy) return;
    stopped = true;
    clickStop(window);
  });
  clickOk();

  ASSERT_TRUE(stopped);
  EXPECT_THAT(watch.captions,
              Each(Text(c.caption == kCopy ? "Copying File(s)..." : "Moving File(s)...")));
  std::vector<Text> callsMade;
  for (const Text& call : c.callsMade)
    callsMade.push_back(call[0] == 'c' ? copyCall(call.substr(5)) : deleteCall(call.substr(7)));
  EXPECT_EQ(test.files.calls(), callsMade);
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a")) << "nothing of big, no temporary file";
  EXPECT_EQ(test.dir.list("src"), c.sourceLeft);
  EXPECT_TRUE(bigIsWhole("src/big"));
  EXPECT_EQ(test.dir.read("src/c"), "content of c");
  EXPECT_FALSE(progressWindowShown());
  ASSERT_EQ(test.navigate(), &navigate);
  EXPECT_TRUE(navigate.window.widget()->isVisible());
  EXPECT_THAT(mainFileNames(test), ElementsAre("a", "big", "c")) << "not refreshed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stop,
    testing::Values(
        StopCase{
            "CopyDuringTheCopy", kCopy, true, {"copy a", "copy big"}, {"a", "big", "c", "new"}},
        StopCase{"MoveDuringTheCopy",
                 kMove,
                 true,
                 {"copy a", "delete a", "copy big"},
                 {"big", "c", "new"}},
        StopCase{"MoveBeforeTheCopy", kMove, false, {"copy a", "delete a"}, {"big", "c", "new"}}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Through the real buttons, with the chooser shown modally by Copy: while the window is up,
// clicks and keys anywhere else in the program reach no handler.
TEST_F(TransferProgress, WhileShownNoOtherWindowTakesInput) {
  showProgressAtOnce();
  test.select({0, 1, 2});
  size_t callsWhenClicked = 0;
  bool clicked = false;
  ProgressWatch watch([&](QWidget&, const Sight& sight) {
    if (clicked || sight.place != "2 of 3" || sight.bytes.empty()) return;
    clicked = true;
    callsWhenClicked = test.files.calls().size();
    chooser::FrmNavigate& navigate = *test.navigate();
    for (const char* button : {"btnOK", "btnCANCEL"})
      QTest::mouseClick(controlOf(navigate.window, button), Qt::LeftButton);
    QTest::keyClick(controlOf(navigate.window, "btnCANCEL"), Qt::Key_Space);
    for (const char* button :
         {"btnCOPY", "btnMOVE", "btnRENAME", "btnDELETE", "btnABOUT", "btnDONE"})
      QTest::mouseClick(controlOf(test.main().window, button), Qt::LeftButton);
  });
  bool closedByOk = false;
  const bool shown = clickWithChooserShown(test, "btnCOPY", [&](chooser::FrmNavigate& navigate) {
    navigate.Dir1.setPath(test.dir.pathOf("dst"));
    QTest::mouseClick(controlOf(navigate.window, "btnOK"), Qt::LeftButton);
    closedByOk = test.navigate() == nullptr;
  });

  ASSERT_TRUE(shown);
  ASSERT_TRUE(clicked);
  EXPECT_EQ(callsWhenClicked, 2u);
  EXPECT_THAT(test.files.calls(), ElementsAre(copyCall("a"), copyCall("big"), copyCall("c")))
      << "no transfer ran inside the transfer";
  EXPECT_THAT(test.dialogs.asked(), IsEmpty());
  EXPECT_EQ(test.endProgramCalls, 0);
  EXPECT_TRUE(closedByOk) << "the transfer went on to its end";
  EXPECT_THAT(test.dir.list("dst"), ElementsAre("a", "big", "c"));
  EXPECT_TRUE(bigIsWhole("dst/big"));
}

// A sparse file past 4 GiB, with marks at its start, just past 4 GiB (where a 32-bit offset
// would wrap to 7) and at its end, copied or moved as the middle of the three files. The
// window counts the data a copy writes, so the holes pass in one step and the bar still ends
// full; the copy has every mark in place, the holes between, the size and no more blocks
// than the source.
class HugeSparseFile : public TransferProgress, public testing::WithParamInterface<Text> {
 protected:
  static constexpr off_t kHugeSize = (off_t{5} << 30) + 12345;
  struct Mark {
    off_t at;
    Text text;
  };
  static inline const Mark kMarks[] = {
      {0, "start"}, {(off_t{1} << 32) + 7, "past 4 GiB"}, {kHugeSize - 3, "end"}};

  static void writeHugeFile(const Text& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, kHugeSize), 0);
    for (const Mark& mark : kMarks)
      ASSERT_EQ(::pwrite(file, mark.text.data(), mark.text.size(), mark.at),
                static_cast<ssize_t>(mark.text.size()));
    ::close(file);
  }

  static Text readAt(int file, off_t at, size_t length) {
    Text bytes(length, '?');
    const ssize_t got = ::pread(file, bytes.data(), length, at);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
  }
};

TEST_P(HugeSparseFile, IsTransferredWholeWithItsSizeShown) {
  writeHugeFile(test.dir.pathOf("src/big"));
  struct stat source {};
  ASSERT_EQ(::stat(test.dir.pathOf("src/big").c_str(), &source), 0);
  showProgressAtOnce();
  loadShown(GetParam());
  ProgressWatch watch;
  clickOk();

  std::vector<Sight> bigSights;
  std::copy_if(watch.sights.begin(), watch.sights.end(), std::back_inserter(bigSights),
               [](const Sight& sight) { return sight.file == "big" && !sight.bytes.empty(); });
  ASSERT_FALSE(bigSights.empty());
  const Text lastBytes = bigSights.back().bytes;
  const size_t of = lastBytes.find(" of ");
  ASSERT_NE(of, Text::npos) << lastBytes;
  EXPECT_EQ(lastBytes.substr(0, of), lastBytes.substr(of + 4)) << "ends with all of it copied";
  EXPECT_EQ(barAt(watch, {"c", "3 of 3", "12 bytes of 12 bytes"}), 1000);

  const int copy = ::open(test.dir.pathOf("dst/big").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(copy, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(copy, &status), 0);
  EXPECT_EQ(status.st_size, kHugeSize);
  EXPECT_LE(status.st_blocks, source.st_blocks) << "the holes stay holes";
  for (const Mark& mark : kMarks) EXPECT_EQ(readAt(copy, mark.at, mark.text.size()), mark.text);
  EXPECT_EQ(readAt(copy, (off_t{1} << 32) - 2, 9), Text(9, '\0'));
  EXPECT_EQ(readAt(copy, kHugeSize - 3, 10), "end") << "nothing past the end";
  ::close(copy);
  EXPECT_EQ(test.dir.list("src"),
            (GetParam() == kMove ? std::vector<Text>{} : std::vector<Text>{"a", "big", "c"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeSparseFile, testing::Values(kCopy, kMove),
                         [](const testing::TestParamInfo<Text>& info) {
                           return info.param == kCopy ? "Copy" : "Move";
                         });

}  // namespace
