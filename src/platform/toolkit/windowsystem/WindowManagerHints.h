#pragma once

class QWidget;

namespace platform {

// What the program asks of an X11 window manager beyond Qt's own hints. Qt derives the Motif
// decorations from the window flags but leaves a dialog's close button and menu to the
// window manager, and it never asks to keep a window out of the task bar; these fill that in.
// Each does nothing on another window system. Call them before the window is first shown,
// so the window manager reads them as it takes the window on.

// Whether an X11 window manager runs that says so as window managers are meant to: the
// root window names a check window and that window names itself. A bare X server, or one a
// window manager has left behind the property of, has none.
bool windowManagerRuns();

// Whether the running window manager is openbox, which keeps a place in its title bar for
// a maximise button wherever a minimise button stands and draws the button there, inert,
// for a window that cannot be maximised.
bool windowManagerIsOpenbox();

// Title and border only: no menu, no minimise, maximise or close button; it can be moved,
// nothing else; with a close button where the window may be closed.
void askForCaptionOnly(QWidget& window, bool mayClose);

// The same for a window that draws its title bar and border itself: no decorations at all,
// and it can be moved; a main window may also be minimised and closed.
// A border alone cannot be asked for everywhere: xfwm4 draws its title bar with any border.
// The window keeps the place it is shown at: Qt may lose track of it while the window
// manager frames it, or the window manager leave it at the corner, and this puts it back.
void askForNoDecorations(QWidget& window, bool mayMinimiseAndClose);

// The height in device pixels of the title bar that the window manager draws over the
// window, told by the frame it has put round it; 0 where it draws none or has said nothing.
int windowManagersTitleHeight(const QWidget& window);

// Asks the window manager, without waiting for its answer, what frame it would put round a
// new window that it decorates as it likes; once it has answered, the height in device
// pixels of the title bar in that frame, else 0. Where it decorates none of the program's
// windows (openbox, under which they all draw their own), this is the one way to learn the
// height of its bars beside them, whatever the scale it draws them at.
void askFrameOfANewWindow();
int windowManagersNewTitleHeight();

// Sends what the program has asked of the X server so far (a window's map above all) now,
// rather than when the event loop next turns: the server maps and exposes the window while
// the program goes on with its set-up.
void sendRequestsNow();

// Keeps the window out of the task bar and the pager.
void askToSkipTaskBar(QWidget& window);

}  // namespace platform
