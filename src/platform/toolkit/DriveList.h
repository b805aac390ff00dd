#pragma once

#include "platform/toolkit/Control.h"
#include "platform/files/Drives.h"
#include "platform/toolkit/Events.h"

namespace platform {

// A drop-down of drives. It starts on the drive of the working directory, reads the drives
// again whenever it opens, and raises its change event when the user picks another drive.
class DriveList : public Control {
 public:
  DriveList(Window& window, const char* name, TwipsRect rect, DriveSource& drives);

  Text currentDrive() const { return current_; }
  void onChange(Handler handler) { onChange_ = std::move(handler); }

  // Shows the drives afresh, keeping the current one.
  void reload();
  void pick(int index);

 private:
  void show(const std::vector<Drive>& drives);

  DriveSource& drives_;
  Text current_;
  Handler onChange_;
};

}  // namespace platform
