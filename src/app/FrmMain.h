#pragma once

#include "platform/toolkit/CommandButton.h"
#include "platform/toolkit/DirectoryList.h"
#include "platform/toolkit/DriveList.h"
#include "platform/toolkit/FileList.h"
#include "platform/toolkit/Window.h"

namespace app {

class Program;

// The main window: drives, directories and files on the left and in the middle, the file
// commands on the right, About and Done below the lists.
class FrmMain {
 public:
  explicit FrmMain(Program& program);

  // The lists are empty until they start on the working directory. Its read may begin
  // before the window is made, for the lists to take when they start.
  static void readStartDirectoryAhead();
  void startLists();

  platform::Window window;
  platform::DriveList Drive1;
  platform::DirectoryList Dir1;
  platform::FileList File1;
  platform::CommandButton btnCOPY;
  platform::CommandButton btnMOVE;
  platform::CommandButton btnRENAME;
  platform::CommandButton btnDELETE;
  platform::CommandButton btnABOUT;
  platform::CommandButton btnDONE;
};

void mainBtnDoneClick(Program& program);

}  // namespace app
