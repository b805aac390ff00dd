#pragma once

namespace platform {

// Qt's Wayland client reads what the compositor sends on a thread of its own, for which the
// window thread prepares each read (wl_display_prepare_read) as its event loop wakes. When
// the toolkit is torn down right after such a wake, before that thread has taken the read up,
// the thread quits and leaves the read prepared for good; the other reader, that of the frame
// callbacks, then waits in wl_display_read_events for ever, and the teardown waits for it:
// the program hangs as it ends. A roundtrip from the window thread sees every prepared read
// done first. Call it once the event loop has ended, before the toolkit goes; elsewhere it
// does nothing.
void completeWaylandReads();

}  // namespace platform
