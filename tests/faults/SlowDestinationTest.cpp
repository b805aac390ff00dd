#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <fstream>
#include <sstream>

#include "faults/Faults.h"
#include "platform/Failure.h"
#include "platform/files/OffThread.h"
#include "platform/files/OffThreadFileServices.h"
#include "support/AnswerTime.h"
#include "support/ImageMount.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Text;

const Text kBlkio = "/sys/fs/cgroup/blkio";

bool writeTo(const Text& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// The blkio group this process is in, relative to the hierarchy's root.
Text currentBlkioGroup() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':'), second = line.find(':', colon + 1);
    if (colon != std::string::npos && second != std::string::npos &&
        line.compare(colon + 1, second - colon - 1, "blkio") == 0)
      return line.substr(second + 1);
  }
  return "/";
}

// Holds this whole process, all its threads, to a write rate on one block device while it
// lives, as a cheap USB stick would.
class WriteThrottle {
 public:
  WriteThrottle(dev_t device, unsigned bytesPerSecond) {
    if (::access((kBlkio + "/blkio.throttle.write_bps_device").c_str(), W_OK) != 0) {
      whyNot_ = "no cgroup v1 blkio throttle at " + kBlkio;
      return;
    }
    home_ = kBlkio + currentBlkioGroup();
    group_ = kBlkio + "/tarnwick-slow-" + std::to_string(::getpid());
    if (::mkdir(group_.c_str(), 0755) != 0) {
      whyNot_ = "cannot make " + group_;
      return;
    }
    std::ostringstream rule;
    rule << major(device) << ":" << minor(device) << " " << bytesPerSecond;
    if (!writeTo(group_ + "/blkio.throttle.write_bps_device", rule.str()) ||
        !writeTo(group_ + "/cgroup.procs", std::to_string(::getpid())))
      whyNot_ = "cannot throttle " + rule.str() + " in " + group_;
  }
  ~WriteThrottle() {
    if (group_.empty()) return;
    writeTo(home_ + "/cgroup.procs", std::to_string(::getpid()));
    ::rmdir(group_.c_str());
  }
  WriteThrottle(const WriteThrottle&) = delete;
  WriteThrottle& operator=(const WriteThrottle&) = delete;

  const std::string& whyNot() const { return whyNot_; }

 private:
  Text home_, group_;
  std::string whyNot_;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// A drive that writes slowly but steadily answers all along: a copy onto it takes as long as
// its writes take and lands whole, however much longer than the answer time its data takes to
// reach the disk as a whole.
TEST(SlowDestination, ACopyOntoADriveThatWritesSlowlyButSteadilyLandsWhole) {
  using namespace std::chrono_literals;
  std::string whyNot;
  auto drive = testing_support::ImageMount::make("ext4", whyNot);
  if (!drive) GTEST_SKIP() << "no ext4 image: " << whyNot;
  struct stat mounted {};
  ASSERT_EQ(::stat(drive->path().c_str(), &mounted), 0);
  testing_support::TempDir dir;
  const std::string content = faults::patternOf("slow", size_t{6} << 20);
  const Text source = dir.createFile("six-mebibytes", content);

  constexpr unsigned kBytesPerSecond = 1u << 20;
  constexpr auto kAnswerTime = 2500ms;
  WriteThrottle throttle(mounted.st_dev, kBytesPerSecond);
  if (!throttle.whyNot().empty()) GTEST_SKIP() << throttle.whyNot();
  testing_support::AnswerTime answerTime(kAnswerTime);
  const auto started = Clock::now();
  try {
    platform::OffThreadFileServices().copyFile(source, drive->pathOf("copy"));
  } catch (const platform::Failure& failure) {
    ADD_FAILURE() << failure.what() << " after " << secondsSince(started) << " s";
  }
  const double took = secondsSince(started);

  EXPECT_GT(took, 2.0 * std::chrono::duration<double>(kAnswerTime).count())
      << "the throttle did not hold the writes back, so the case shows nothing";
  EXPECT_TRUE(testing_support::readFile(drive->pathOf("copy")) == content)
      << "the copy does not hold the source's bytes";
}
