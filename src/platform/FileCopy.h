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

// Copies one regular file so that the destination name either keeps what it held or holds
// the whole new copy, flushed to the disk, with the source's permission bits and times.
// Fails, writing nothing, when both paths name one file; a failed copy leaves nothing.
void copyFileDurably(const char* sourcePath, const char* destinationPath,
                     CopyProgress* progress = nullptr);

}  // namespace platform
