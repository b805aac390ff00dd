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

}  // namespace platform
