#pragma once

#include <functional>

#include "platform/Failure.h"

namespace platform {

using Handler = std::function<void()>;

// Runs one event's handler. A failure that a handler without an error trap lets out ends up
// here, the one place that decides what becomes of it.
void raiseEvent(const Handler& handler);

using FailureReport = std::function<void(const Failure&)>;

// Installs what raiseEvent does with an untrapped failure; returns the previous report.
FailureReport setUntrappedFailureReport(FailureReport report);

}  // namespace platform
