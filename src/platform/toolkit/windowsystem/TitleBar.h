#pragma once

class QWidget;

namespace platform {

enum class TitleButtons { MinimiseAndClose, None };

// Where the window system leaves the title bar to the program (Wayland without a
// compositor's decorations), Qt's own would offer maximise and full screen, which a window
// of fixed size must not: a maximised state that the window cannot fill ends the connection.
// There the window draws its own title bar instead: the caption, the buttons given and
// nothing else, a press on it moves the window and a double click does nothing. The
// window's controls move down below it, so the client area keeps its designed size; a
// laid-out window lays them out below it.
// Elsewhere this does nothing. Call it once the window holds its controls, before it is
// first shown.
void addOwnTitleBar(QWidget& window, TitleButtons buttons);

// Makes the window one whose title bar holds its caption alone: no menu and no buttons; it
// can be moved, nothing else, and it stays out of the task bar. X11 window managers honour
// such a request in part or not at all (openbox takes the Motif decorations as all or
// nothing and draws buttons that then do nothing), so wherever one runs, as on Wayland, the
// window draws that title bar itself, as above, and a thin frame round itself, and asks the
// window manager for no decorations. On a bare X server the hints alone say it. Call it as
// addOwnTitleBar.
void makeCaptionOnly(QWidget& window);

}  // namespace platform
