#include <gtest/gtest.h>

#include "platform/toolkit/ProgressWindow.h"

namespace {

using namespace std::chrono_literals;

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

}  // namespace
