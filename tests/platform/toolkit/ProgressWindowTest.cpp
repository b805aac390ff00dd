#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/files/OffThread.h"
#include "platform/toolkit/ProgressWindow.h"
#include "support/TestProgram.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TimeLeftCase {
  std::chrono::seconds left;
  const char* text;
};

class TimeLeft : public testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeLeft, ReadsAsAPersonWouldSayIt) {
  EXPECT_EQ(platform::timeLeftText(GetParam().left), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLeft,
                         testing::Values(TimeLeftCase{0s, "About 1 second left"},
                                         TimeLeftCase{1s, "About 1 second left"},
                                         TimeLeftCase{12s, "About 12 seconds left"},
                                         TimeLeftCase{59s, "About 59 seconds left"},
                                         TimeLeftCase{60s, "About 1 minute left"},
                                         TimeLeftCase{89s, "About 1 minute left"},
                                         TimeLeftCase{90s, "About 2 minutes left"},
                                         TimeLeftCase{89min, "About 89 minutes left"},
                                         TimeLeftCase{90min, "About 2 hours left"},
                                         TimeLeftCase{30h, "About 30 hours left"}));

// What the progress window shows: the bytes line, the bar and the time left.
struct Shown {
  QString bytes;
  int bar = -1;
  QString timeLeft;
};

Shown shownProgress() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() != QLatin1String("frmPROGRESS") || !window->isVisible()) continue;
    return {window->findChild<QLabel*>(QStringLiteral("lblBYTES"))->text(),
            window->findChild<QWidget*>(QStringLiteral("barTRANSFER"))->property("value").toInt(),
            window->findChild<QLabel*>(QStringLiteral("lblTIMELEFT"))->text()};
  }
  return {};
}

// Sizes past 4 GiB, which a 32-bit count would wrap: a transfer of a 5 GiB and a 6 GiB file.
// The time left follows from the rate over the whole transfer, so the test can tell it from
// the time it let pass: (bytes still to copy) / (bytes copied) * (time passed), in bounds
// read off the clock on either side.
TEST(ProgressWindow, ShowsSizesAndTheTimeLeftOfFilesPastFourGibibytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kSizes[] = {5 * kGiB, 6 * kGiB};
  testing_support::TestProgram test;
  const Clock::time_point beforeStart = Clock::now();
  platform::ProgressWindow progress(test.main().window, "Copy File(s)...", {0ms, 0ms, 0ms, 0ms},
                                    [&](int number) { return kSizes[number - 1]; });
  const Clock::time_point afterStart = Clock::now();
  const auto expectTimeLeft = [&](std::uint64_t done, std::uint64_t whole, Clock::time_point before,
                                  Clock::time_point after) {
    const auto secondsLeft = [&](Clock::duration passed) {
      const double seconds = std::chrono::duration<double>(passed).count();
      return std::chrono::seconds(static_cast<long long>(
          std::ceil(seconds * static_cast<double>(whole - done) / static_cast<double>(done))));
    };
    const std::string shown = shownProgress().timeLeft.toStdString();
    const std::chrono::seconds fewest = secondsLeft(before - afterStart);
    const std::chrono::seconds most = secondsLeft(after - beforeStart);
    bool matched = false;
    for (auto left = fewest; left <= most && !matched; ++left)
      matched = shown == platform::timeLeftText(left);
    EXPECT_TRUE(matched) << shown << ": not between " << platform::timeLeftText(fewest) << " and "
                         << platform::timeLeftText(most);
  };

  progress.beginFile("five", 1, 2);
  std::this_thread::sleep_for(1500ms);
  Clock::time_point before = Clock::now();
  progress.advanced(kGiB / 2, kSizes[0]);
  Clock::time_point after = Clock::now();
  EXPECT_EQ(shownProgress().bytes, "512.0 MiB of 5.0 GiB");
  EXPECT_EQ(shownProgress().bar, 45);  // of 1000: 0.5 GiB of 11
  expectTimeLeft(kGiB / 2, 11 * kGiB, before, after);

  progress.advanced(kSizes[0], kSizes[0]);
  progress.beginFile("six", 2, 2);
  before = Clock::now();
  progress.advanced(kGiB * 9 / 2, kSizes[1]);
  after = Clock::now();
  EXPECT_EQ(shownProgress().bytes, "4.5 GiB of 6.0 GiB");
  EXPECT_EQ(shownProgress().bar, 863);  // 9.5 GiB of 11
  expectTimeLeft(kGiB * 19 / 2, 11 * kGiB, before, after);
}

int progressWindowsOpen() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return static_cast<int>(std::count_if(windows.begin(), windows.end(), [](QWidget* window) {
    return window->objectName() == QLatin1String("frmPROGRESS");
  }));
}

// The sizes are looked up off the window thread as the window comes up; a lookup slow enough
// that its wait turns to the window's pump must not bring up the window a second time, which
// then stayed on screen after the transfer, over a chooser that took no input.
TEST(ProgressWindow, ComesUpOnceAndGoesWhenItsSizesAreSlowToLookUp) {
  testing_support::TestProgram test;
  int lookups = 0;
  {
    platform::ProgressWindow progress(test.main().window, "Copy File(s)...", {0ms, 0ms, 0ms, 0ms},
                                      [&](int) {
                                        ++lookups;
                                        return platform::runOffThread("Size", [] {
                                          std::this_thread::sleep_for(150ms);
                                          return std::uint64_t{100};
                                        });
                                      });
    progress.beginFile("first", 1, 2);
    progress.advanced(50, 100);
    EXPECT_EQ(progressWindowsOpen(), 1);
    EXPECT_EQ(lookups, 2) << "each file's size looked up once";
  }
  EXPECT_EQ(progressWindowsOpen(), 0);
}

// What is told of a bar that moves on by some tenths of a percent at every repaint, one
// every `step`, for a minute.
std::vector<int> toldWhileMoving(int tenthsPerStep, std::chrono::milliseconds step) {
  const platform::SpokenProgress::Clock::time_point start{};
  platform::SpokenProgress spoken(start);
  std::vector<int> told;
  for (int i = 1; i * step <= 60s; ++i) {
    const int percent = std::min(100, i * tenthsPerStep / 10);
    if (const auto now = spoken.update(percent, start + i * step)) told.push_back(*now);
  }
  return told;
}

TEST(SpokenProgress, FastCopyIsToldEveryTenthAndAtItsEnd) {
  // A percent each 40 ms repaint: ten tellings in four seconds, not a hundred.
  EXPECT_EQ(toldWhileMoving(10, 40ms), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST(SpokenProgress, SlowCopyIsToldEveryFewSecondsOnceItMoved) {
  const std::vector<int> told = toldWhileMoving(5, 1000ms);
  // Half a percent a second: told every three seconds, first at 1 %, at last at 30 %.
  ASSERT_EQ(told.size(), 60u / 3);
  EXPECT_EQ(told.front(), 1);
  EXPECT_EQ(told.back(), 30);
}

TEST(SpokenProgress, NothingToldWhileItStandsStill) {
  const platform::SpokenProgress::Clock::time_point start{};
  platform::SpokenProgress spoken(start);
  EXPECT_EQ(spoken.update(0, start + 10s), std::nullopt);
  EXPECT_EQ(spoken.update(5, start + 11s), 5);
  EXPECT_EQ(spoken.update(5, start + 30s), std::nullopt);
  EXPECT_EQ(spoken.told(), 5);
}

// The percent a screen reader reads off the shown progress bar.
int spokenPercent() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() != QLatin1String("frmPROGRESS") || !window->isVisible()) continue;
    QWidget* bar = window->findChild<QWidget*>(QStringLiteral("barTRANSFER"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
    if (accessible && accessible->valueInterface())
      return accessible->valueInterface()->currentValue().toInt();
  }
  return -1;
}

// A copy that moves on quickly to 95 % and then waits there for the disk: the reader is told
// 90 % as it passes, and 95 % once it has stood for the pause, not 90 % until the copy ends.
TEST(ProgressWindow, AScreenReaderHearsWhereTheBarStoppedOnceItHasStoodAWhile) {
  testing_support::TestProgram test;
  platform::ProgressWindow progress(test.main().window, "Copy File(s)...", {0ms, 0ms, 0ms, 0ms},
                                    [](int) { return std::uint64_t{100}; });
  progress.beginFile("big", 1, 1);
  progress.advanced(90, 100);
  progress.advanced(95, 100);
  ASSERT_EQ(shownProgress().bar, 950);
  EXPECT_EQ(spokenPercent(), 90);
  const Clock::time_point until = Clock::now() + platform::SpokenProgress::kPause + 200ms;
  while (Clock::now() < until) {
    progress.advanced(95, 100);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(spokenPercent(), 95);
}

}  // namespace
