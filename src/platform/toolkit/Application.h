#pragma once

#include <memory>

class QApplication;

namespace platform {

// The toolkit's application object. It is handed the program's name alone: the program
// takes no command line.
class Application {
 public:
  explicit Application(const char* programName);
  ~Application();
  // Runs the event loop until the last window is unloaded or the program is ended.
  int run();

 private:
  std::unique_ptr<QApplication> app_;
};

// Closes every window at once and ends the event loop; no further handler runs.
void endProgram();

}  // namespace platform
