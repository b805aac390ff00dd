#pragma once

namespace platform {

// While the window thread waits for a call that runs off it, the windows go on painting:
// this handles what the window system and Qt have pending, holding the user's input back
// until the wait is over and refusing a request to close a window meanwhile, so that no
// handler of the program runs inside another.
void paintWhileWaiting();

// Makes paintWhileWaiting what the calling thread, the window thread, does in every wait.
// Done once, when the first window loads.
void paintWindowsInWaits();

}  // namespace platform
