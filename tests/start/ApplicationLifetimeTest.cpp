#include <gtest/gtest.h>

#include <sched.h>
#include <QApplication>
#include <QFontDatabase>

#include "platform/toolkit/Application.h"

namespace {

bool onMoreThanOneProcessor() {
  cpu_set_t processors;
  return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
}

// Each round ends the application as soon as it has started, while the font database it
// began loading beside the window thread is still being made: the loading must be over
// before the toolkit goes, or it reads the toolkit's freed objects (a crash, or a report of
// the sanitizer build).
TEST(ApplicationLifetime, AnApplicationEndedAsItStartsOutlivesItsFontLoading) {
  if (!onMoreThanOneProcessor())
    GTEST_SKIP() << "one processor: the program loads its fonts on the window thread";
  char name[] = "tarnwick";
  char platformOption[] = "-platform";
  char platformName[] = "offscreen";
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    char* argv[] = {name, platformOption, platformName, nullptr};
    int argc = 3;
    platform::Application application(argc, argv);
    ASSERT_FALSE(application.finished());
  }
  // A plain application made after them finds the fonts as ever.
  char* argv[] = {name, platformOption, platformName, nullptr};
  int argc = 3;
  QApplication plain(argc, argv);
  EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
