#pragma once

#include "platform/Failure.h"

namespace platform {

// Runs a handler's body under the error trap: the first failure ends the body at once, with
// no message in any window, no retry and no undo of what was already done. Its one trace is
// a line on standard error (which reaches the journal), so the user can learn why.
template <typename Body>
void withErrorTrap(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    trace(failure);
  }
}

}  // namespace platform
