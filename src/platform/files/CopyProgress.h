#pragma once

#include <cstdint>

namespace platform {

// The steps by which a copy reaches the disk. Each file system gets its own order of them; a
// step may come more than once (a file flushed before and after it is placed).
enum class CopyStep {
  Written,           // the content is handed to the file system
  Flushed,           // the file is flushed to the disk
  Placed,            // the file stands under its final name
  DirectoryFlushed,  // the directory holding the name is flushed
};

// Told how far a copy has come, so a caller can show it and stop it.
class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // Called after every stretch of the copy with the bytes copied so far and the source's
  // size at its start. Returning false stops the copy, which then fails like any other.
  virtual bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) = 0;
  // Told as each step ends, in the order the copy takes them.
  virtual void stepEnded(CopyStep) {}
};

}  // namespace platform
