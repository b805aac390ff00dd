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

// Title and border only: no menu, no minimise, maximise or close button; it can be moved,
// nothing else.
void askForCaptionOnly(QWidget& window);

// The same for a window that draws its title bar and border itself: no decorations at all.
// A border alone cannot be asked for everywhere: xfwm4 draws its title bar with any border.
void askForNoDecorations(QWidget& window);

// Keeps the window out of the task bar and the pager.
void askToSkipTaskBar(QWidget& window);

}  // namespace platform
