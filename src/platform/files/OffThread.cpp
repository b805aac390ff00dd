#include "platform/files/OffThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/Failure.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A wait shorter than this serves no pump: a quick call costs its caller nothing but the
// hand-over.
constexpr auto kPumpAfter = std::chrono::milliseconds(50);
constexpr auto kPumpEvery = std::chrono::milliseconds(20);
// A thread that would sleep first stays awake this long: a call of a few system calls, and
// the next call of a run, come sooner than a sleeping thread would wake, which costs tens of
// microseconds on each side, more where the processors are virtual.
constexpr auto kStayAwake = std::chrono::microseconds(200);
// How long a call asked to stop may take to wind up before it is left behind.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);
// A worker with nothing to do for this long ends.
constexpr auto kIdleWorkerLife = std::chrono::seconds(30);
// Each call left behind holds a thread; past this many, a new call fails at once.
constexpr int kMostLeftBehind = 64;

std::atomic<std::int64_t> answerMilliseconds{5000};

std::int64_t ticksNow() {
  return Clock::now().time_since_epoch().count();
}

struct CallState {
  std::function<void()> body;
  std::string key;

  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::exception_ptr error;
  std::atomic<bool> abandoned{false};
  bool leftBehind = false;
  // The call asks for the pump at once rather than after the usual delay.
  bool pumpNow = false;
  std::atomic<std::int64_t> lastSign{ticksNow()};

  const std::function<bool()>* question = nullptr;
  bool answered = false;
  bool answer = false;
  // Counts each time the call is done or asks a question, for a waiting thread that has not
  // gone to sleep yet.
  std::atomic<unsigned> signals{0};
  // The pump the waiting thread serves meanwhile, to be woken when the call needs it.
  WaitPump* pump = nullptr;

  // With the lock held.
  void tellWaitingThread() {
    ++signals;
    changed.notify_all();
    if (pump) pump->wake();
  }
};

// Spins, letting others have the processor, until the condition holds or kStayAwake is out.
template <typename Condition>
void stayAwakeUntil(Condition condition) {
  const Clock::time_point until = Clock::now() + kStayAwake;
  while (!condition() && Clock::now() < until) std::this_thread::yield();
}

thread_local CallState* currentCall = nullptr;
thread_local WaitPump* currentPump = nullptr;
// A wait inside a turn of the pump (the progress window looking up sizes as it comes up)
// waits without one: the pump never runs inside itself.
thread_local bool servingPump = false;

// Threads that run calls. One that finishes a call goes back to wait for the next, unless its
// call was left behind: a thread that was stuck in the kernel is never trusted with another.
class Workers {
 public:
  void submit(const std::shared_ptr<CallState>& call, const std::string& context) {
    const std::lock_guard guard(mutex_);
    if (!call->key.empty() && stuckKeys_.count(call->key) > 0) throw Failure(context, kNoAnswer);
    if (leftBehind_ >= kMostLeftBehind)
      throw Failure(context, "too many calls wait on drives that do not answer");
    // A worker counts as idle from its start and again from the moment it is done with a
    // call, so that a run of quick calls never waits for a new thread.
    if (idle_ <= static_cast<int>(queue_.size())) {
      try {
        std::thread([this, generation = generation_] { work(generation); }).detach();
      } catch (const std::system_error& error) {
        throw Failure(context, error.what());
      }
      ++idle_;
    }
    queue_.push_back(call);
    queued_ = queue_.size();
    work_.notify_one();
  }

  // With the call's lock held, as the call itself records it.
  void leaveBehind(const CallState& call) {
    const std::lock_guard guard(mutex_);
    ++leftBehind_;
    if (!call.key.empty()) stuckKeys_.insert(call.key);
  }
  void comeBack(const CallState& call) {
    const std::lock_guard guard(mutex_);
    --leftBehind_;
    if (!call.key.empty()) stuckKeys_.erase(stuckKeys_.find(call.key));
  }

  void renew() {
    const std::lock_guard guard(mutex_);
    ++generation_;
    idle_ = 0;
    work_.notify_all();
  }

 private:
  void work(int generation) {
    for (;;) {
      std::shared_ptr<CallState> call;
      {
        std::unique_lock lock(mutex_);
        if (queue_.empty()) {
          lock.unlock();
          stayAwakeUntil([this] { return queued_ > 0; });
          lock.lock();
        }
        work_.wait_for(lock, kIdleWorkerLife,
                       [&] { return !queue_.empty() || generation != generation_; });
        if (generation != generation_) return;
        --idle_;
        if (queue_.empty()) return;
        call = std::move(queue_.front());
        queue_.pop_front();
        queued_ = queue_.size();
      }
      if (!run(*call, generation)) return;
    }
  }

  // Whether the thread may take another call.
  bool run(CallState& call, int generation) {
    currentCall = &call;
    std::exception_ptr error;
    try {
      call.body();
    } catch (...) {
      error = std::current_exception();
    }
    currentCall = nullptr;
    // What the call held goes here, outside the locks: for a call left behind it may be the
    // last hold on services whose going flushes a directory.
    call.body = nullptr;
    const std::lock_guard guard(call.mutex);
    bool goOn = false;
    if (call.leftBehind) {
      comeBack(call);
    } else {
      const std::lock_guard workersGuard(mutex_);
      goOn = generation == generation_;
      if (goOn) ++idle_;
    }
    call.error = error;
    call.done = true;
    call.tellWaitingThread();
    return goOn;
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<CallState>> queue_;
  std::atomic<size_t> queued_{0};  // queue_'s size, for a worker not yet asleep
  int idle_ = 0;                   // workers of the present generation not running a call
  int generation_ = 0;
  int leftBehind_ = 0;
  std::multiset<std::string> stuckKeys_;
};

// Never destroyed: a thread left behind may come back while the process ends.
Workers& workers() {
  static Workers* const instance = new Workers;
  return *instance;
}

class Waiting {
 public:
  Waiting(const std::string& context, CallState& call, std::chrono::milliseconds answerTime,
          Clock::time_point begun)
      : context_(context), call_(call), answerTime_(answerTime), lock_(call.mutex), begun_(begun) {}
  // The call never wakes a pump that may be gone.
  ~Waiting() {
    if (!lock_.owns_lock()) lock_.lock();
    call_.pump = nullptr;
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  // Returns once the call is done; throws when it is left behind. Whatever else ends the wait
  // early (a question or a turn of the pump that throws) leaves the call behind as well: it
  // still runs, so its thread and key count as stuck, and its next question hears no rather
  // than waiting for ever for a thread that has gone on.
  void untilDone() {
    try {
      untilDoneOrLeftBehind();
    } catch (...) {
      if (!lock_.owns_lock()) lock_.lock();
      if (!call_.done && !call_.leftBehind) markLeftBehind();
      throw;
    }
  }

  bool leftBehind() const { return call_.leftBehind; }

 private:
  void untilDoneOrLeftBehind() {
    const unsigned before = call_.signals;
    lock_.unlock();
    stayAwakeUntil([&] { return call_.signals != before; });
    lock_.lock();
    for (;;) {
      if (call_.done) return;
      if (call_.question) {
        answer();
        continue;
      }
      const Clock::time_point now = Clock::now();
      // A call waited for by another call's thread keeps that call alive, and is stopped
      // with it.
      if (CallState* outer = currentCall) {
        outer->lastSign = std::max(outer->lastSign.load(), call_.lastSign.load());
        if (outer->abandoned) askToStop(now);
      }
      if (stopAsked_) {
        if (now - *stopAsked_ > kStopGrace) leaveBehind("stopped");
      } else if (now - Clock::time_point(Clock::duration(call_.lastSign.load())) > answerTime_) {
        leaveBehind(kNoAnswer);
      }
      // Once the call has lasted a while, the thread waits by serving its pump, which the
      // call wakes as it asks a question or ends: the window thread then answers a screen
      // reader and the copy at once, rather than at the next turn of a poll.
      if (currentPump && !servingPump && (call_.pumpNow || now - begun_ >= kPumpAfter)) {
        call_.pump = currentPump;
        lock_.unlock();
        servingPump = true;
        bool goOn = true;
        try {
          goOn = currentPump->serve(kPumpEvery);
        } catch (...) {
          servingPump = false;
          throw;
        }
        servingPump = false;
        lock_.lock();
        call_.pump = nullptr;
        if (!goOn) askToStop(Clock::now());
      } else {
        // A thread with a pump to serve wakes when the pump is due, not a turn later.
        Clock::time_point until = now + kPumpEvery;
        if (currentPump && !servingPump) until = std::min(until, begun_ + kPumpAfter);
        call_.changed.wait_until(lock_, until, [this] {
          return call_.done || call_.question || (call_.pumpNow && currentPump && !servingPump);
        });
      }
    }
  }

  void answer() {
    // A call already stopped does not wait for the answer: its question may be gone as soon
    // as the lock is let go, so it is never asked.
    if (call_.abandoned) {
      call_.question = nullptr;
      return;
    }
    const std::function<bool()>& question = *call_.question;
    call_.question = nullptr;
    lock_.unlock();
    const bool given = question();
    lock_.lock();
    call_.answer = given;
    call_.answered = true;
    call_.changed.notify_all();
    if (!given) askToStop(Clock::now());
  }

  void askToStop(Clock::time_point now) {
    if (stopAsked_) return;
    stopAsked_ = now;
    call_.abandoned = true;
    call_.changed.notify_all();
  }

  [[noreturn]] void leaveBehind(const char* reason) {
    markLeftBehind();
    throw Failure(context_, reason);
  }

  void markLeftBehind() {
    call_.abandoned = true;
    call_.leftBehind = true;
    workers().leaveBehind(call_);
    call_.changed.notify_all();
  }

  const std::string& context_;
  CallState& call_;
  std::chrono::milliseconds answerTime_;
  std::unique_lock<std::mutex> lock_;
  // The pump's delay counts from the call's beginning, which may come well before its wait.
  Clock::time_point begun_;
  std::optional<Clock::time_point> stopAsked_;
};

}  // namespace

std::chrono::milliseconds answerTime() {
  return std::chrono::milliseconds(answerMilliseconds.load());
}

void setAnswerTime(std::chrono::milliseconds time) {
  answerMilliseconds = time.count();
}

ScopedWaitPump::ScopedWaitPump(WaitPump& pump) : previous_(std::exchange(currentPump, &pump)) {}

ScopedWaitPump::~ScopedWaitPump() {
  currentPump = previous_;
}

namespace detail {

ErasedCall::ErasedCall(const std::string& context, std::function<void()> body,
                       const OffThreadOptions& options)
    : context_(context), options_(options), begun_(Clock::now()) {
  auto call = std::make_shared<CallState>();
  call->body = std::move(body);
  call->key = options.key;
  workers().submit(call, context);
  call_ = std::move(call);
}

void ErasedCall::wait() {
  auto& call = *static_cast<CallState*>(call_.get());
  Waiting waiting(context_, call,
                  options_.answerTime.count() > 0 ? options_.answerTime : answerTime(), begun_);
  try {
    waiting.untilDone();
  } catch (...) {
    if (options_.leftBehind) *options_.leftBehind = waiting.leftBehind();
    throw;
  }
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace detail

void renewWorkerThreads() {
  workers().renew();
}

void callAlive() {
  if (CallState* call = currentCall) call->lastSign = ticksNow();
}

void serveThePumpNow() {
  CallState* call = currentCall;
  if (!call) return;
  const std::lock_guard guard(call->mutex);
  call->pumpNow = true;
  call->tellWaitingThread();
}

bool callAbandoned() {
  const CallState* call = currentCall;
  return call && call->abandoned;
}

bool askWaitingThread(const std::function<bool()>& question) {
  CallState* call = currentCall;
  if (!call) return question();
  std::unique_lock lock(call->mutex);
  if (call->abandoned) return false;
  call->lastSign = ticksNow();
  call->question = &question;
  call->answered = false;
  call->tellWaitingThread();
  call->changed.wait(lock, [call] { return call->answered || call->abandoned; });
  call->question = nullptr;
  const bool answer = call->answered && call->answer;
  call->answered = false;
  return answer;
}

}  // namespace platform
