#pragma once

#include <functional>
#include <memory>

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/FrmNavigate.h"
#include "platform/files/Drives.h"
#include "support/RecordingFileServices.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace testing_support {

// The whole program over real widgets offscreen, started in a fresh temporary directory
// (its working directory), with scripted dialogs and recorded file services. Drives are
// the machine's own unless the test makes its own, which may lie in the temporary directory.
class TestProgram {
 public:
  using DriveMaker = std::function<std::vector<platform::Drive>(TempDir&)>;
  // Gives the directory to start in, when it is not the temporary directory itself.
  using StartMaker = std::function<Text(TempDir&)>;
  explicit TestProgram(const DriveMaker& makeDrives = nullptr,
                       const StartMaker& makeStart = nullptr);
  ~TestProgram();

  TempDir dir;
  ScriptedDialogs dialogs;
  RecordingFileServices files;
  int endProgramCalls = 0;

  app::Program& program() { return *program_; }
  app::FrmMain& main() { return program_->main(); }
  chooser::FrmNavigate* navigate() { return program_->navigate(); }

  // Sets the main window's directory list, as the user opening a directory would.
  void openDirectory(const Text& path);
  // Selects the given entries of the main file list and makes the first one current.
  void select(const std::vector<int>& indexes);
  // Runs what the event loop has pending, such as windows discarded after an unload.
  static void settle();

 private:
  std::unique_ptr<platform::DriveSource> drives_;
  std::unique_ptr<platform::Services> services_;
  std::unique_ptr<WorkingDirectory> workingDirectory_;
  std::unique_ptr<app::Program> program_;
};

}  // namespace testing_support
