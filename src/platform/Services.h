#pragma once

#include <functional>

#include "platform/toolkit/Dialogs.h"
#include "platform/files/Drives.h"
#include "platform/files/FileServices.h"
#include "platform/toolkit/ProgressWindow.h"

namespace platform {

// What the program reaches outside itself: the user's answers, the file system, the drives,
// the end of the process, and the clock that long transfers show their progress by. Tests put
// their own in place of any of them.
struct Services {
  Dialogs& dialogs;
  FileServices& files;
  DriveSource& drives;
  std::function<void()> endProgram;
  ProgressTiming progressTiming{};
};

}  // namespace platform
