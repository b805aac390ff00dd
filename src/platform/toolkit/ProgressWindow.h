#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/files/CopyProgress.h"
#include "platform/Text.h"

namespace platform {

class Window;

// When a transfer's progress window appears, and how often it is brought up to date.
struct ProgressTiming {
  std::chrono::milliseconds showAfter{1000};
  std::chrono::milliseconds repaintEvery{40};
};

// A small window over another that tells how far a transfer of files has come: the file at
// hand, its place in the list and the bytes copied, with one button, "Stop". It appears only
// once the transfer has run for a while and goes with the object. While it is shown no other
// window of the program takes input, so no handler runs before the transfer ends.
class ProgressWindow : public CopyProgress {
 public:
  ProgressWindow(const Window& over, const Text& caption, ProgressTiming timing);
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() override;

  // The file at a place in the list is about to be copied. Fails once Stop has been pressed.
  void beginFile(const Text& name, int number, int count);
  // The current file's copy has come this far; false once Stop has been pressed.
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override;
  // Closes the window if it is shown; the object going does the same.
  void close();

 private:
  struct State;
  void keepUpToDate();
  std::unique_ptr<State> state_;
};

}  // namespace platform
