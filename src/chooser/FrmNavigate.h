#pragma once

#include "platform/toolkit/CommandButton.h"
#include "platform/toolkit/DirectoryList.h"
#include "platform/toolkit/DriveList.h"
#include "platform/toolkit/ListBox.h"
#include "platform/toolkit/Window.h"

namespace app {
class Program;
}

namespace chooser {

inline constexpr const char* kDesignCaption = "Form Navigate";
// The caption tells the chooser what OK does with the pending files.
inline constexpr const char* kCopyCaption = "Copy File(s)...";
inline constexpr const char* kMoveCaption = "Move File(s)...";
// The caption of the window that shows a long transfer's progress.
inline constexpr const char* kCopyProgressCaption = "Copying File(s)...";
inline constexpr const char* kMoveProgressCaption = "Moving File(s)...";

// The destination chooser: a drive list and a directory list that pick where the pending
// files go, OK and Cancel, and the invisible pending list.
class FrmNavigate {
 public:
  explicit FrmNavigate(app::Program& program);

  platform::Window window;
  platform::DriveList Drive1;
  platform::DirectoryList Dir1;
  platform::CommandButton btnOK;
  platform::CommandButton btnCANCEL;
  platform::ListBox List1;
};

void navigateDrive1Change(app::Program& program);
void navigateBtnCancelClick(app::Program& program);

}  // namespace chooser
