#pragma once

#include "platform/Failure.h"

namespace platform {

// Runs a handler's body under the error trap: the first failure ends the body at once and
// silently, with no message, no retry and no undo of what was already done.
template <typename Body>
void withErrorTrap(Body&& body) {
  try {
    body();
  } catch (const Failure&) {
  }
}

}  // namespace platform
