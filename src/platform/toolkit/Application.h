#pragma once

#include <memory>
#include <optional>
#include <thread>

class QApplication;

namespace platform {

// The toolkit's application object. The program takes no file or directory arguments; its
// command line holds Qt's standard options (-style, -platform, -display, ...), which the
// toolkit takes as every Qt program does, and --help and --version, answered as GNU
// programs answer them. Anything else is refused.
class Application {
 public:
  // argc and argv are main's; the toolkit keeps them and removes the options it takes.
  Application(int& argc, char** argv);
  ~Application();
  // Set when the command line has been answered or refused: the program then ends with
  // this status without loading a window.
  std::optional<int> finished() const { return finished_; }
  // Runs the event loop until the last window is unloaded or the program is ended.
  int run();

 private:
  std::unique_ptr<QApplication> app_;
  std::optional<int> finished_;
  // Loads the font configuration while the window thread sets up the window; ends before
  // the toolkit does.
  std::jthread fontLoader_;
};

// Closes every window at once and ends the event loop; no further handler runs.
void endProgram();

}  // namespace platform
