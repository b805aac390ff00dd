#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "faults/Faults.h"
#include "platform/Failure.h"
#include "platform/files/OffThread.h"
#include "platform/files/OffThreadFileServices.h"
#include "support/AnswerTime.h"
#include "support/EnvironmentSetting.h"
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

// A blkio group of the hierarchy's root by its name: tarnwick-slow-PID marks the rule that
// the test of process PID has put on the root group.
const Text kMarkPrefix = "tarnwick-slow-";

Text rulesOf(const Text& group) {
  return group + "/blkio.throttle.write_bps_device";
}

// The devices a mark names ("MAJOR:MINOR"), from the rule it keeps.
std::set<std::string> devicesMarkedIn(const Text& mark) {
  std::set<std::string> devices;
  std::ifstream in(rulesOf(mark));
  for (std::string device, rate; in >> device >> rate;) devices.insert(device);
  return devices;
}

// Lifts the rules that tests which ended without lifting them (killed) left on the root
// group, but for a device a running test holds now.
void liftRulesOfEndedTests() {
  std::set<std::string> held, left;
  std::vector<Text> ended;
  for (const auto& entry : std::filesystem::directory_iterator(kBlkio)) {
    const std::string name = entry.path().filename();
    if (!entry.is_directory() || name.rfind(kMarkPrefix, 0) != 0) continue;
    const pid_t pid = std::atoi(name.c_str() + kMarkPrefix.size());
    const bool running = pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
    for (const std::string& device : devicesMarkedIn(entry.path()))
      (running ? held : left).insert(device);
    if (!running) ended.push_back(entry.path());
  }
  for (const std::string& device : left)
    if (!held.count(device)) writeTo(rulesOf(kBlkio), device + " 0");
  for (const Text& mark : ended) ::rmdir(mark.c_str());
}

// Holds every write to one block device to a rate while it lives, as a cheap USB stick
// would. The rule is the root group's, and this process moves there: the kernel's writeback
// threads are in it too, and when the machine has much else to write out they write much of
// a copy's data themselves, past a rule of a group that holds this process alone.
class WriteThrottle {
 public:
  WriteThrottle(dev_t device, unsigned bytesPerSecond) {
    if (::access(rulesOf(kBlkio).c_str(), W_OK) != 0) {
      whyNot_ = "no cgroup v1 blkio throttle at " + kBlkio;
      return;
    }
    liftRulesOfEndedTests();
    home_ = kBlkio + currentBlkioGroup();
    device_ = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    mark_ = kBlkio + "/" + kMarkPrefix + std::to_string(::getpid());
    const std::string rule = device_ + " " + std::to_string(bytesPerSecond);
    if (::mkdir(mark_.c_str(), 0755) != 0 || !writeTo(rulesOf(mark_), rule)) {
      whyNot_ = "cannot make " + mark_;
      return;
    }
    if (!writeTo(rulesOf(kBlkio), rule) ||
        !writeTo(kBlkio + "/cgroup.procs", std::to_string(::getpid())))
      whyNot_ = "cannot throttle " + rule + " in " + kBlkio;
  }
  ~WriteThrottle() {
    if (mark_.empty()) return;
    writeTo(rulesOf(kBlkio), device_ + " 0");
    writeTo(home_ + "/cgroup.procs", std::to_string(::getpid()));
    ::rmdir(mark_.c_str());
  }
  WriteThrottle(const WriteThrottle&) = delete;
  WriteThrottle& operator=(const WriteThrottle&) = delete;

  const std::string& whyNot() const { return whyNot_; }

 private:
  Text home_, device_, mark_;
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
  // The image lies in memory, on the temporary directory's own tmpfs or one mounted for the
  // case: on a disk shared with other work, the loop device's flushes to the image stalled now
  // and then for longer than the answer time, a drive that at times did not answer at all.
  std::string whyNot;
  testing_support::TempDir memory;
  std::unique_ptr<faults::Mounted> inMemory;
  if (!faults::onTmpfs(memory.path())) {
    inMemory = faults::Mounted::tmpfs(memory.path(), size_t{128} << 20, whyNot);
    if (!inMemory) GTEST_SKIP() << "no tmpfs for the image: " << whyNot;
  }
  std::unique_ptr<testing_support::ImageMount> drive;
  {
    const testing_support::EnvironmentSetting inMemoryToo("TMPDIR", memory.path());
    drive = testing_support::ImageMount::make("ext4", whyNot);
  }
  if (!drive) GTEST_SKIP() << "no ext4 image: " << whyNot;
  struct stat mounted {};
  ASSERT_EQ(::stat(drive->path().c_str(), &mounted), 0);
  testing_support::TempDir dir;
  const std::string content = faults::patternOf("slow", size_t{12} << 20);
  const Text source = dir.createFile("twelve-mebibytes", content);

  constexpr unsigned kBytesPerSecond = 1u << 20;
  // The program's own answer time, not a shortened one: between two signs of life (a mebibyte
  // written, a second at this rate) a busy processor under the sanitizers at times held the
  // copy off for longer than the rest of a shorter one.
  constexpr auto kAnswerTime = 5000ms;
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
