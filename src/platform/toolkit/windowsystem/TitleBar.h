#pragma once

class QWidget;

namespace platform {

// What a title bar drawn by the program offers besides its caption.
enum class TitleButtons {
  // A main window's: the control menu behind the window's icon (Alt+Space opens it too),
  // with Minimise, where the window system can give a minimised window back, and Close; and
  // the same two as buttons.
  ControlMenu,
  // A message box's close button, which answers the box as its Escape button does.
  Close,
  None,
};

// Where the window system leaves the title bar to the program (Wayland without a
// compositor's decorations), Qt's own would offer maximise and full screen, which a window
// of fixed size must not: a maximised state that the window cannot fill ends the connection.
// Under openbox the window manager's own bar would show a maximise button for every window
// that may be minimised, whatever the hints say, and leave it doing nothing. There the
// window draws its own title bar instead: the caption and the buttons given, drawn in the
// widget style's title-bar look, active or inactive with the window. A press on it moves
// the window and a double click does nothing. The window's controls move down below it, so
// the client area keeps its designed size and its designed place on the screen; a laid-out
// window lays them out below it.
// Elsewhere this does nothing. Call it once the window holds its controls, before it is
// first shown.
void addOwnTitleBar(QWidget& window, TitleButtons buttons);

// Makes the window one whose title bar holds its caption alone, and at most a close button:
// no menu, no minimise or maximise; it can be moved, nothing else, and it stays out of the
// task bar. X11 window managers honour such a request in part or not at all (openbox takes
// the Motif decorations as all or nothing and draws buttons that then do nothing), so
// wherever one runs, as on Wayland, the window draws that title bar itself, as above, and a
// thin frame round itself, and asks the window manager for no decorations. On a bare X
// server the hints alone say it. A dialog without a designed place is centred over its
// owner. Call it as addOwnTitleBar.
void makeCaptionOnly(QWidget& window, TitleButtons buttons = TitleButtons::None);

// Centres a dialog that makeCaptionOnly found without a designed place over the window it
// belongs to, as far as the screen allows, at the size it has now; a message box sizes
// itself as it shows, so call it again then. Qt's own placing guesses a frame of the window
// manager's, which the windows that draw their own title bar do not have, and lands them up
// and to the left of the middle.
void centreOverOwner(QWidget& dialog);

}  // namespace platform
