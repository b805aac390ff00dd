#pragma once

#include <chrono>

#include "platform/files/OffThread.h"

namespace testing_support {

// Sets how long an off-thread call may go without a sign of life, for as long as it lives.
class AnswerTime {
 public:
  explicit AnswerTime(std::chrono::milliseconds time) : before_(platform::answerTime()) {
    platform::setAnswerTime(time);
  }
  ~AnswerTime() { platform::setAnswerTime(before_); }
  AnswerTime(const AnswerTime&) = delete;
  AnswerTime& operator=(const AnswerTime&) = delete;

 private:
  std::chrono::milliseconds before_;
};

}  // namespace testing_support
