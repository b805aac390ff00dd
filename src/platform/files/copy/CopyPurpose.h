#pragma once

namespace platform {

// What a copy is for. A move's copy keeps what a move across file systems keeps: the owner
// where the process may give it, and a symbolic link as a link.
enum class CopyPurpose { Copy, Move };

}  // namespace platform
