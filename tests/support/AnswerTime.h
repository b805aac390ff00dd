#pragma once

#include <chrono>

#include "platform/files/DirectoryReader.h"
#include "platform/files/OffThread.h"

namespace testing_support {

// Sets one of the program's waits for as long as it lives; the one before comes back after.
template <std::chrono::milliseconds (*current)(), void (*set)(std::chrono::milliseconds)>
class ScopedWait {
 public:
  explicit ScopedWait(std::chrono::milliseconds time) : before_(current()) { set(time); }
  ~ScopedWait() { set(before_); }
  ScopedWait(const ScopedWait&) = delete;
  ScopedWait& operator=(const ScopedWait&) = delete;

 private:
  std::chrono::milliseconds before_;
};

// How long an off-thread call may go without a sign of life.
using AnswerTime = ScopedWait<platform::answerTime, platform::setAnswerTime>;
// How long a read waits for what one link points to.
using LinkLookupTime = ScopedWait<platform::linkLookupTime, platform::setLinkLookupTime>;
// How long a read begun before the window waits for its first paint.
using WindowWaitTime = ScopedWait<platform::windowWaitTime, platform::setWindowWaitTime>;

}  // namespace testing_support
