#include "platform/Processors.h"

#include <sched.h>

namespace platform {

bool besideThisThread() {
  cpu_set_t processors;
  return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
}

}  // namespace platform
