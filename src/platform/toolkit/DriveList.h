#pragma once

#include "platform/files/Drives.h"
#include "platform/toolkit/Control.h"
#include "platform/toolkit/Events.h"

class QFontMetrics;
class QString;

namespace platform {

// A drive's text fitted to the width: elided in the middle of its name, never in its type,
// the last `typeLength` characters, which stay whole.
QString elidedDriveText(const QFontMetrics& metrics, const QString& text, int typeLength,
                        int width);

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
