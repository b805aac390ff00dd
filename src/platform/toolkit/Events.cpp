/*
 * Runs event handlers and hands a Failure that escapes one to a single replaceable report, or to
 * trace when none is set; exceptions of other types pass on to the caller.
 */
#include "platform/toolkit/Events.h"

#include <utility>

namespace platform {
namespace {

FailureReport& untrappedFailureReport() {
  static FailureReport report;
  return report;
}

}  // namespace

void raiseEvent(const Handler& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const Failure& failure) {
    if (const FailureReport& report = untrappedFailureReport())
      report(failure);
    else
      trace(failure);
  }
}

FailureReport setUntrappedFailureReport(FailureReport report) {
  return std::exchange(untrappedFailureReport(), std::move(report));
}

}  // namespace platform
