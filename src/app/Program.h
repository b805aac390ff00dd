#pragma once

#include <memory>

#include "platform/Services.h"

namespace chooser {
class FrmNavigate;
}

namespace app {

class FrmMain;

// The running program: its services and the single instance of each window. A handler of
// one window reaches the other window through here.
class Program {
 public:
  explicit Program(platform::Services& services);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Loads and shows the main window, then starts its lists on the working directory.
  void start();
  // Begins reading the working directory, for start() to take: called before the toolkit
  // starts, the read runs while it does.
  static void readStartDirectoryAhead();

  platform::Services& services() { return services_; }
  FrmMain& main() { return *main_; }

  // Loads a fresh chooser with its designed settings, discarding one that is still loaded.
  chooser::FrmNavigate& loadNavigate();
  // The loaded chooser, or null when none is loaded.
  chooser::FrmNavigate* navigate() { return navigate_.get(); }
  // Closes the chooser and ends its modal show; it is discarded once its handlers are done.
  void unloadNavigate();

 private:
  platform::Services& services_;
  std::unique_ptr<FrmMain> main_;
  std::shared_ptr<chooser::FrmNavigate> navigate_;
};

}  // namespace app
