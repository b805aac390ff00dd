#pragma once

#include <cstdint>

#include "platform/Text.h"

namespace platform {

// The size in bytes of the regular file that the path names, or 0 for anything else or
// anything that cannot be looked at: good for an estimate, never for a decision.
std::uint64_t regularFileSize(const Text& path);

}  // namespace platform
