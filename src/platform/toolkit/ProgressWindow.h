#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Text.h"
#include "platform/files/OffThread.h"
#include "platform/files/copy/CopyProgress.h"

namespace platform {

class Window;

// When a transfer's progress window appears, and how often it is brought up to date.
struct ProgressTiming {
  std::chrono::milliseconds showAfter{1000};
  std::chrono::milliseconds repaintEvery{40};
  // The rate over a shorter stretch says too little to tell the time left by.
  std::chrono::milliseconds estimateAfter{3000};
  // Its texts change less often: each change is also told to a screen reader, which speaks
  // nothing at all while it is flooded with them.
  std::chrono::milliseconds retellEvery{500};
};

// The size in bytes of the file at a place in the transfer's list, counted from 1, as it
// stands before its copy; an estimate, corrected once that copy starts.
using PendingSize = std::function<std::uint64_t(int number)>;

// How far a transfer has come as a screen reader is told it: in whole percent, and only once
// it has moved on by a tenth of the whole, reached the end, or a few seconds have passed
// since it was last told, so that a reader speaks at a pace a person can follow and is not
// flooded with every repaint of the bar.
class SpokenProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kStep = 10;
  static constexpr std::chrono::seconds kPause{3};

  explicit SpokenProgress(Clock::time_point start) : toldAt_(start) {}
  // The percent to tell at this moment, or nothing while the one last told still stands.
  std::optional<int> update(int percent, Clock::time_point now);
  int told() const { return told_; }

 private:
  int told_ = 0;
  Clock::time_point toldAt_;
};

// "About 12 seconds left", "About 1 minute left", "About 3 hours left".
Text timeLeftText(std::chrono::seconds left);

// A small window over another that tells how far a transfer of files has come: the file at
// hand, its place in the list and the bytes copied, a bar of the whole transfer by bytes and,
// once the rate allows, the time left, with one button, "Stop". It appears only once the
// transfer has run for a while and goes with the object. While it is shown no other
// window of the program takes input, so no handler runs before the transfer ends. While it
// lives it is what the window thread does when a file service makes it wait, so the window
// comes up and Stop is live also while a call gets no answer.
class ProgressWindow : public CopyProgress, private WaitPump {
 public:
  // The sizes of the files still to come are looked up once, when the window first appears,
  // so a quick transfer never pays for them.
  ProgressWindow(const Window& over, const Text& caption, ProgressTiming timing,
                 PendingSize pendingSize);
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() override;

  // The file at a place in the list is about to be copied. Fails once Stop has been pressed.
  void beginFile(const Text& name, int number, int count);
  // The current file's copy has come this far; false once Stop has been pressed.
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override;
  // Runs the work that writes the transfer's files to the disk, on a thread of its own, while
  // the window says so and stays up, without Stop; throws what the work threw.
  void whileWritingToDisk(const std::function<void()>& work);
  // Closes the window if it is shown; the object going does the same.
  void close();

 private:
  struct State;
  void keepUpToDate();
  bool serve(std::chrono::milliseconds most) override;
  void wake() override;
  std::unique_ptr<State> state_;
};

}  // namespace platform
