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
  // Names longer than this are refused with std::length_error; a file name has at most 255.
  static constexpr size_t kLongestName = 4095;

  void add(std::string_view name);
  // Room for this many names and bytes of names, claimed before the list is filled so that
  // it does not grow by copies. Room never written costs no memory.
  void reserve(size_t names, size_t bytes);
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  std::string_view operator[](size_t index) const { return nameOf(refs_[index]); }

  // Sorts the names the way the lists show them, in place: case-insensitively (ASCII letters
  // folded, and a name with other bytes by its Unicode case folding), the exact bytes
  // breaking ties so the order is total. Beside the list it needs room for 3 MiB at most.
  void sortForDisplay();
  // Sorts the names into the same order as sortForDisplay, taking the order of those it
  // shares with `sorted`, a list already sorted for display (an earlier read of the same
  // directory): only the names that list lacks are sorted, then merged with the rest.
  void sortForDisplayAfter(const NameList& sorted);

 private:
  class Sort;

  // A ref holds the offset of its name in bytes_ and the name's length. A name that is not
  // plain ASCII is followed there by its Unicode case folding, which it sorts by; the ref
  // holds that key's length too, 0 for a name that is its own key.
  static constexpr int kLengthBits = 12;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;

  static constexpr uint64_t kLengthsMask = (uint64_t{1} << (2 * kLengthBits)) - 1;
  // The bytes a ref's entry takes in bytes_: its name and, when it has one, its key.
  static size_t storedLength(uint64_t ref) {
    return static_cast<size_t>((ref & kLengthMask) + ((ref >> kLengthBits) & kLengthMask));
  }
  void groupByFirstFoldedByte();
  // The indexes of the names in the order they lie in the block.
  std::vector<uint32_t> indexesInBlockOrder() const;

  std::string_view nameOf(uint64_t ref) const {
    return {bytes_.data() + (ref >> (2 * kLengthBits)), static_cast<size_t>(ref & kLengthMask)};
  }
  std::string_view keyOf(uint64_t ref) const {
    const auto keyLength = static_cast<size_t>((ref >> kLengthBits) & kLengthMask);
    if (keyLength == 0) return nameOf(ref);
    return {bytes_.data() + (ref >> (2 * kLengthBits)) + (ref & kLengthMask), keyLength};
  }

  std::vector<char> bytes_;
  std::vector<uint64_t> refs_;
};

}  // namespace platform
