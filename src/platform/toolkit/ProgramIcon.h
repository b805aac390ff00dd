#pragma once

class QIcon;

namespace platform {

// The program's own icon: the two hand-drawn pictures, 16 and 32 pixels, and the 32 scaled up
// pixel for pixel to 48 and 64, the sizes that title bars and task switchers draw a window's
// icon at; larger places take the desktop's theme icon, installed up to 256 pixels. Drawn from
// the pictures compiled into the program, with no image file to find and decode.
QIcon programIcon();

}  // namespace platform
