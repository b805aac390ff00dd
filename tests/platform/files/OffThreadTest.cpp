#include "platform/files/OffThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Failure.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::runOffThread;

// A read that waits on a pipe until the test writes to it, as a call waits on a server that
// does not answer.
class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    release();
    ::close(fds_[0]);
  }
  // Blocks in the kernel until released.
  void waitForAnswer() const {
    char byte = 0;
    (void)!::read(fds_[0], &byte, 1);
  }
  void release() {
    if (fds_[1] < 0) return;
    (void)!::write(fds_[1], "x", 1);
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class OffThread : public testing::Test {
 protected:
  OffThread() : before_(platform::answerTime()) { platform::setAnswerTime(300ms); }
  ~OffThread() override { platform::setAnswerTime(before_); }

 private:
  std::chrono::milliseconds before_;
};

// Waits in each serve until woken or the time is up; one that oversleeps stays on for many
// times the time given, so a wait that counts on the time passing shows as slow.
struct CountingPump : platform::WaitPump {
  std::thread::id servedOn;
  std::atomic<int> served{0};
  int stopAfter = -1;
  int oversleep = 1;
  bool serve(std::chrono::milliseconds most) override {
    servedOn = std::this_thread::get_id();
    ++served;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, most * oversleep, [this] { return woken; });
    woken = false;
    return stopAfter < 0 || served < stopAfter;
  }
  void wake() override {
    const std::lock_guard guard(mutex);
    woken = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
};

TEST_F(OffThread, GivesTheResultOrTheFailureOfACallMadeOnAnotherThread) {
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_NE(runOffThread("Look", [] { return std::this_thread::get_id(); }), caller);
  try {
    runOffThread("Look", [] { platform::failWithErrno("Open x", ENOENT); });
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Open x: No such file or directory");
  }
}

TEST_F(OffThread, ACallWithNoAnswerFailsInTimeAndItsThreadIsNeverUsedAgain) {
  auto pipe = std::make_shared<Pipe>();
  // Kernel thread ids, which unlike pthread ids are not handed out again soon.
  auto stuckOn = std::make_shared<std::atomic<pid_t>>(0);
  bool leftBehind = false;
  platform::OffThreadOptions options;
  options.key = "pipe";
  options.leftBehind = &leftBehind;
  const auto started = Clock::now();
  try {
    runOffThread(
        "Read /mnt/server",
        [pipe, stuckOn] {
          *stuckOn = ::gettid();
          pipe->waitForAnswer();
        },
        options);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Read /mnt/server: the drive does not answer");
  }
  // In the case's 300 ms and the moment a busy processor takes to notice, well before the
  // program's own 5 s: on one processor shared with the sanitizers' passes, the moment came
  // to 0.9 s.
  EXPECT_LT(secondsSince(started), 2.5);
  EXPECT_TRUE(leftBehind);

  // The same wait again fails at once, while the first is stuck, not after an answer time:
  // a long one from here on, so that a busy processor never passes for a wait, nor a wait
  // for an answer.
  platform::setAnswerTime(10s);
  const auto again = Clock::now();
  EXPECT_THROW(runOffThread(
                   "Read /mnt/server", [] {}, options),
               platform::Failure);
  EXPECT_LT(secondsSince(again), 5.0);

  pipe->release();
  std::this_thread::sleep_for(50ms);
  for (int call = 0; call < 20; ++call)
    EXPECT_NE(runOffThread("Look", [] { return ::gettid(); }), stuckOn->load());
  // The key is free again once the stuck call has ended, which the released read does soon,
  // but on a busy processor at no moment fixed beforehand.
  const auto released = Clock::now();
  bool keyFree = false;
  while (!keyFree && secondsSince(released) < 10.0) {
    try {
      runOffThread(
          "Read /mnt/server", [] {}, options);
      keyFree = true;
    } catch (const platform::Failure&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(keyFree) << "the key is free again";
}

TEST_F(OffThread, SignsOfLifeKeepALongCallGoing) {
  const auto started = Clock::now();
  EXPECT_EQ(runOffThread("Copy",
                         [] {
                           for (int step = 0; step < 10; ++step) {
                             std::this_thread::sleep_for(100ms);
                             platform::callAlive();
                           }
                           return 10;
                         }),
            10);
  EXPECT_GE(secondsSince(started), 1.0);
}

TEST_F(OffThread, TheWaitingThreadServesItsPumpAndAStopThere) {
  CountingPump pump;
  pump.stopAfter = 5;
  const platform::ScopedWaitPump installed(pump);
  // The stop ends these calls, never the answer time: a busy machine may hold the heeding
  // call's thread off the processor for longer than a short one.
  platform::setAnswerTime(60s);
  // A call that heeds the stop ends with what it gives then.
  EXPECT_EQ(runOffThread("Copy",
                         [] {
                           while (!platform::callAbandoned()) {
                             std::this_thread::sleep_for(5ms);
                             platform::callAlive();
                           }
                           return std::string("stopped in time");
                         }),
            "stopped in time");
  EXPECT_EQ(pump.servedOn, std::this_thread::get_id());
  EXPECT_GE(pump.served, 5);

  // One stuck in the kernel is left behind soon after the stop.
  pump.served = 0;
  auto pipe = std::make_shared<Pipe>();
  const auto started = Clock::now();
  try {
    runOffThread("Copy", [pipe] { pipe->waitForAnswer(); });
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Copy: stopped");
  }
  EXPECT_LT(secondsSince(started), 3.0);
}

// The window thread waits in its pump, and a copy's progress report or its end must reach it
// at once, not at the pump's next turn: the copy waits for each answer.
TEST_F(OffThread, AQuestionOrTheEndOfTheCallWakesTheServedPump) {
  CountingPump pump;
  pump.oversleep = 100;  // two seconds a turn unless woken
  const platform::ScopedWaitPump installed(pump);
  platform::setAnswerTime(60s);
  auto asked = std::make_shared<std::atomic<double>>(0);
  auto ended = std::make_shared<std::atomic<Clock::rep>>(0);
  runOffThread("Copy", [asked, ended] {
    std::this_thread::sleep_for(100ms);  // long enough for the pump to be served
    const auto first = Clock::now();
    for (int question = 0; question < 5; ++question)
      platform::askWaitingThread([] { return true; });
    *asked = secondsSince(first);
    std::this_thread::sleep_for(100ms);
    *ended = Clock::now().time_since_epoch().count();
  });
  EXPECT_GE(pump.served, 1);
  EXPECT_LT(*asked, 1.0) << "five questions, each waiting out a turn of the pump";
  EXPECT_LT(secondsSince(Clock::time_point(Clock::duration(ended->load()))), 1.0)
      << "the end waited out a turn of the pump";
}

// A call that waits for what only the waiting thread's pump brings about (the window's first
// paint) has the pump served at once; any other call only once it has lasted a while (50 ms).
// Both are timed from before the call is made, which the delay never counts from. The quickest
// of a few tries is taken, so that one held off the processor cannot pass for the delay.
TEST_F(OffThread, ACallThatAsksForThePumpHasItServedAtOnce) {
  CountingPump pump;
  const platform::ScopedWaitPump installed(pump);
  platform::setAnswerTime(60s);
  for (const bool asks : {true, false}) {
    SCOPED_TRACE(asks ? "the call asks for the pump" : "the call does not ask");
    double quickest = 10.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      pump.served = 0;
      const auto called = Clock::now();
      const auto servedAt = runOffThread("Read", [&pump, asks] {
        const auto begun = Clock::now();
        if (asks) platform::serveThePumpNow();
        while (pump.served == 0 && secondsSince(begun) < 2.0) std::this_thread::sleep_for(1ms);
        return Clock::now();
      });
      quickest = std::min(quickest, std::chrono::duration<double>(servedAt - called).count());
    }
    if (asks)
      EXPECT_LT(quickest, 0.045) << "the pump waited out the delay a quick call is spared";
    else
      EXPECT_GE(quickest, 0.050) << "a quick call had its caller serve the pump";
  }
}

TEST_F(OffThread, AQuestionIsAnsweredOnTheWaitingThreadAndNotOnceItHasGoneOn) {
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_TRUE(runOffThread("Copy", [caller] {
    return platform::askWaitingThread([caller] { return std::this_thread::get_id() == caller; });
  }));

  auto asked = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<std::atomic<int>>(-1);
  auto pipe = std::make_shared<Pipe>();
  EXPECT_THROW(runOffThread("Copy",
                            [pipe, asked, answer] {
                              pipe->waitForAnswer();
                              *answer = platform::askWaitingThread([asked] {
                                ++*asked;
                                return true;
                              });
                            }),
               platform::Failure);
  pipe->release();
  for (int wait = 0; wait < 100 && *answer < 0; ++wait) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(*answer, 0) << "the call left behind hears no";
  EXPECT_EQ(*asked, 0) << "and nothing of it runs on the thread that went on";
}

struct ThrowingPump : platform::WaitPump {
  bool serve(std::chrono::milliseconds /*most*/) override { throw std::runtime_error("no memory"); }
  void wake() override {}
};

// A throw on the waiting thread, from the answer to a question or from a turn of its pump,
// ends the wait while the call still runs: the call is then left behind as a stopped one is,
// not handed back as if it were over, nor left waiting for ever for an answer.
TEST_F(OffThread, AThrowOnTheWaitingThreadLeavesTheCallBehindAndItsNextQuestionHearsNo) {
  platform::setAnswerTime(60s);
  for (const bool inThePump : {false, true}) {
    SCOPED_TRACE(inThePump ? "a turn of the pump throws" : "an answer throws");
    ThrowingPump pump;
    std::optional<platform::ScopedWaitPump> installed;
    if (inThePump) installed.emplace(pump);
    auto pipe = std::make_shared<Pipe>();
    auto answer = std::make_shared<std::atomic<int>>(-1);
    bool leftBehind = false;
    platform::OffThreadOptions options;
    // A key of its own each time: the call left behind before may still be ending.
    options.key = inThePump ? "throwing pump" : "throwing answer";
    options.leftBehind = &leftBehind;
    const auto call = [pipe, answer, inThePump] {
      if (!inThePump)
        platform::askWaitingThread([]() -> bool { throw std::runtime_error("no memory"); });
      pipe->waitForAnswer();
      *answer = platform::askWaitingThread([] { return true; });
    };
    EXPECT_THROW(runOffThread("Copy", call, options), std::runtime_error);
    EXPECT_TRUE(leftBehind);
    EXPECT_THROW(runOffThread(
                     "Copy", [] {}, options),
                 platform::Failure)
        << "its key stays stuck while it runs";
    pipe->release();
    for (int wait = 0; wait < 200 && *answer < 0; ++wait) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(*answer, 0) << "the call left behind hears no";
  }
}

}  // namespace
