#pragma once

#include <cstdint>

namespace platform {

// Told how far a copy has come, so a caller can show it and stop it.
class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // Called after every stretch of the copy with the bytes copied so far and the source's
  // size at its start. Returning false stops the copy, which then fails like any other.
  virtual bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) = 0;
};

}  // namespace platform
