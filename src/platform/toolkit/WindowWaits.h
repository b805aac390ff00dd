#pragma once

#include <atomic>
#include <chrono>

class QAbstractEventDispatcher;

namespace platform {

// What the window thread does while it waits for a call that runs off it: it handles what
// the window system, Qt and a screen reader have for it as it comes, for up to the time
// given or until another thread wakes it. Without input it holds the user's input back until
// the wait is over and refuses a request to close a window meanwhile, so that no handler of
// the program runs inside another; with input it leaves that to the window that takes it.
class EventWait {
 public:
  enum class Input { Held, Taken };
  void serve(std::chrono::milliseconds most, Input input);
  // From any thread.
  void wake();

 private:
  std::atomic<bool> woken_{false};
  std::atomic<QAbstractEventDispatcher*> dispatcher_{nullptr};  // the window thread's
};

// Makes serving the window thread's events, without input, what the calling thread, the
// window thread, does in every wait. Done once, when the first window loads.
void paintWindowsInWaits();

}  // namespace platform
