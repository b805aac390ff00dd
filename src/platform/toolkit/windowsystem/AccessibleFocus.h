#pragma once

class QWidget;

namespace platform {

// Qt tells a screen reader that a list's current entry holds the keyboard whenever the list is
// filled anew, also while another control holds the keyboard, as the drive list does when its
// drive changes: the reader then announces the list as if the user had moved into it. A list
// given to this has such words dropped while it does not hold the keyboard; every other word
// goes on to Qt's bridge to the accessibility bus as before.
void tellFocusOnlyWhileFocused(QWidget& list);

}  // namespace platform
