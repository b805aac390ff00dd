#include "support/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files/OffThread.h"

namespace testing_support {
namespace {

std::string errorText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The new namespace starts with a copy of every mount there was, also those that tests running
// at the same time had made under the temporary directory. A copy keeps that file system alive
// after its own test unmounts it, so that the test could not mount its image again; the copies
// go.
void dropOtherTestsMounts() {
  const char* base = std::getenv("TMPDIR");
  const std::string prefix = std::string(base && *base ? base : "/tmp") + "/tarnwick-test-";
  std::ifstream table("/proc/self/mountinfo");
  std::vector<std::string> points;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point.rfind(prefix, 0) == 0) points.push_back(point);
  }
  for (auto point = points.rbegin(); point != points.rend(); ++point)
    ::umount2(point->c_str(), MNT_DETACH);
}

}  // namespace

std::string enterPrivateMountNamespace() {
  static std::string whyNot = [] {
    if (::geteuid() != 0) return std::string("mounting needs root");
    if (::unshare(CLONE_NEWNS) != 0) return errorText("no mount namespace of its own");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return errorText("cannot make the mounts private");
    dropOtherTestsMounts();
    platform::renewWorkerThreads();
    return std::string();
  }();
  return whyNot;
}

}  // namespace testing_support
