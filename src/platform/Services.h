#pragma once

#include <functional>

#include "platform/Dialogs.h"
#include "platform/Drives.h"
#include "platform/FileServices.h"

namespace platform {

// What the program reaches outside itself: the user's answers, the file system, the drives,
// and the end of the process. Tests put their own in place of any of them.
struct Services {
  Dialogs& dialogs;
  FileServices& files;
  DriveSource& drives;
  std::function<void()> endProgram;
};

}  // namespace platform
