#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace platform {

// Names kept back to back in one block of bytes, each found through one packed word, so a
// list of a million names costs two allocations instead of one a name.
class NameList {
 public:
  void add(std::string_view name);
  // Room for this many bytes of names, claimed before the list is filled.
  void reserveBytes(size_t bytes) { bytes_.reserve(bytes); }
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  std::string_view operator[](size_t index) const {
    const uint64_t ref = refs_[index];
    return {bytes_.data() + (ref >> kLengthBits), static_cast<size_t>(ref & kLengthMask)};
  }
  // Puts the names in the order the lists show them (see sortNamesForDisplay).
  void sortForDisplay();

 private:
  static constexpr int kLengthBits = 16;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;

  std::vector<char> bytes_;
  std::vector<uint64_t> refs_;  // offset into bytes_ above the low bits, length in them
};

// Sorts names the way the lists show them: case-insensitively (ASCII letters folded, and a
// name with other bytes by its Unicode case folding), the exact bytes breaking ties so the
// order is total.
void sortNamesForDisplay(std::vector<Text>& names);

}  // namespace platform
