#pragma once

namespace platform {

// Whether the calling thread may run on more than one processor: only then does work it hands
// to a thread of its own run beside it rather than take turns with it.
bool besideThisThread();

}  // namespace platform
