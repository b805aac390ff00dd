#pragma once

#include <QIcon>

namespace platform {

// The two folder pictures the directory lists show, drawn from pixels the program carries: a
// look-up in the desktop's icon theme would cost the start of the program more than the
// window itself.
QIcon openFolderIcon();
QIcon closedFolderIcon();

}  // namespace platform
