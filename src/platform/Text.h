#pragma once

#include <string>

namespace platform {

// Every text the program handles: captions, prompts and, above all, file names and paths,
// which are the exact bytes the file system holds (not necessarily valid UTF-8).
using Text = std::string;

}  // namespace platform
