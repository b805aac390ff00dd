#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// Why a call fails that got no answer in time: its drive counts as not ready.
inline constexpr const char* kNoAnswer = "the drive does not answer";

// How long a call may go without a sign of life before it fails with kNoAnswer: a few
// seconds, which no local disk and no server that answers at all comes near between two
// signs. Tests shorten it.
std::chrono::milliseconds answerTime();
void setAnswerTime(std::chrono::milliseconds time);

// What a thread does while it waits for a call that runs elsewhere: the window thread
// repaints its windows, answers a screen reader and takes a press of Stop, and nothing else.
// Served over and over while the call lasts, each time for up to the given time or until
// woken, as the call has something for the waiting thread or is done; returns false once
// the user has asked to stop.
class WaitPump {
 public:
  virtual ~WaitPump() = default;
  virtual bool serve(std::chrono::milliseconds most) = 0;
  // From the call's thread: a serve under way returns soon, the next one at once.
  virtual void wake() = 0;
};

// Makes a pump the calling thread's while the object lives; the one before comes back after.
class ScopedWaitPump {
 public:
  explicit ScopedWaitPump(WaitPump& pump);
  ~ScopedWaitPump();
  ScopedWaitPump(const ScopedWaitPump&) = delete;
  ScopedWaitPump& operator=(const ScopedWaitPump&) = delete;

 private:
  WaitPump* previous_;
};

struct OffThreadOptions {
  // Zero: answerTime().
  std::chrono::milliseconds answerTime{0};
  // Calls with one key wait on one thing: while a call with the key is left behind, the
  // next ones fail at once instead of each waiting out its answer time.
  std::string key;
  // Set when the call was left behind on its thread: it may still end, later.
  bool* leftBehind = nullptr;
};

namespace detail {
// A call handed to a worker thread when made, and waited for by wait(), once.
class ErasedCall {
 public:
  ErasedCall(const std::string& context, std::function<void()> body,
             const OffThreadOptions& options);
  void wait();

 private:
  std::string context_;
  OffThreadOptions options_;
  std::shared_ptr<void> call_;
  std::chrono::steady_clock::time_point begun_;
};
}  // namespace detail

// A call begun on a worker thread ahead of the moment its result is needed, so that it runs
// while the calling thread does other work. take() waits for it as runOffThread does, and the
// time that counts (the answer time, the delay before the pump is served) runs from the
// call's beginning. A begun call that is never taken still runs to its end.
template <typename Result>
class BegunOffThread {
 public:
  template <typename Call>
  BegunOffThread(const std::string& context, Call call, const OffThreadOptions& options)
      : result_(std::make_shared<std::optional<Result>>()),
        call_(
            context,
            [shared = std::make_shared<Call>(std::move(call)), result = result_] {
              result->emplace((*shared)());
            },
            options) {}

  // Once only.
  Result take() {
    call_.wait();
    return std::move(**result_);
  }

 private:
  std::shared_ptr<std::optional<Result>> result_;
  detail::ErasedCall call_;
};

// Runs a call that may wait on something outside the program (a file server, a FUSE daemon,
// a lease holder, a device) on a worker thread, while the calling thread waits and serves its
// pump. Gives the call's result, or rethrows what it threw. Fails, as a Failure naming the
// context, when the call goes the answer time without a sign of life (kNoAnswer) or the pump
// asks to stop and the call does not end soon after ("stopped"). Such a call is left behind:
// its thread is never used again, and while it is stuck the call keeps what it captured, so
// the call must own all it uses (copies, shared pointers), never the caller's locals.
template <typename Call>
std::invoke_result_t<Call&> runOffThread(const std::string& context, Call call,
                                         const OffThreadOptions& options = {}) {
  using Result = std::invoke_result_t<Call&>;
  if constexpr (std::is_void_v<Result>) {
    auto shared = std::make_shared<Call>(std::move(call));
    detail::ErasedCall(
        context, [shared] { (*shared)(); }, options)
        .wait();
  } else {
    return BegunOffThread<Result>(context, std::move(call), options).take();
  }
}

// A thread keeps the mount namespace of the thread that made it. After the process has moved
// to another, the calls go to new threads made from the calling one; the old end once idle.
void renewWorkerThreads();

// On the thread of a call that runOffThread runs: a sign of life, which starts its answer
// time again. Elsewhere it does nothing.
void callAlive();

// On the thread of a call that runOffThread runs: the thread that waits for it serves its pump
// from now on, without the delay a quick call is spared it by. For a call that waits for what
// only that pump brings about, such as the window's first paint. Elsewhere it does nothing.
void serveThePumpNow();

// Whether the caller no longer waits for the current call, because Stop was pressed or the
// call went too long without an answer: such a call should give up at its next chance and
// change nothing more that it can still leave undone. False off such a thread.
bool callAbandoned();

// Asks a question of the thread that waits for the current call, which answers it between
// two turns of its pump, and gives the answer: false at once when that thread no longer
// waits. Off such a thread the question is answered in place.
bool askWaitingThread(const std::function<bool()>& question);

}  // namespace platform
