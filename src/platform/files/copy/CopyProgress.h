#pragma once

#include <cstdint>

namespace platform {

// Told how far a copy has come, so a caller can show it and stop it.
class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // Called after every stretch of the copy with the bytes of data copied so far and all the
  // bytes of data the source held at its start: its size less its holes, which a copy passes
  // over, so a sparse file's progress runs to its end as its data does. Returning false stops
  // the copy, which then fails like any other.
  virtual bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) = 0;
};

}  // namespace platform
