#include "platform/files/NameList.h"

#include <QString>
#include <algorithm>
#include <array>
#include <stdexcept>

namespace platform {
namespace {

bool isAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

unsigned char foldAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// What a name sorts by, before ASCII folding: the name itself when it is plain ASCII, its
// Unicode case folding otherwise. ASCII folding leaves an already folded text as it is, so
// one comparison serves both.
Text foldedUnicode(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .toCaseFolded()
      .toUtf8()
      .toStdString();
}

// Compares two keys whose first `from` folded bytes are known to be equal.
int compareFolded(std::string_view a, std::string_view b, size_t from) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = from; at < common; ++at) {
    const unsigned char x = foldAscii(a[at]);
    const unsigned char y = foldAscii(b[at]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

uint64_t foldedWord(std::string_view key, size_t from) {
  uint64_t word = 0;
  for (size_t at = from; at < from + 8; ++at)
    word = (word << 8) | (at < key.size() ? foldAscii(key[at]) : 0u);
  return word;
}

// Sixteen folded bytes of each key travel inline with the item, so the sort moves small
// fixed records and reads the names themselves only where many keys share those bytes: then
// the next sixteen are loaded in their place. A zero byte marks the end of the key: names
// hold no zero bytes.
struct Item {
  uint64_t head;
  uint64_t next;
  uint32_t index;
  uint32_t unicodeKey;  // index into the folded Unicode keys, or kNone for a plain ASCII name
};
constexpr uint32_t kNone = UINT32_MAX;
constexpr int kPrefixBytes = 16;
// Below this many items a comparison sort beats another counting pass over 256 buckets.
constexpr size_t kSmallRun = 48;

unsigned byteAt(const Item& item, int depth) {
  const uint64_t word = depth < 8 ? item.head : item.next;
  return static_cast<unsigned>(word >> (56 - 8 * (depth % 8))) & 0xffu;
}

template <typename NameAt>
class DisplaySort {
 public:
  DisplaySort(size_t count, NameAt nameAt) : nameAt_(nameAt) {
    items_.reserve(count);
    for (size_t index = 0; index < count; ++index) {
      const std::string_view name = nameAt_(index);
      uint32_t unicodeKey = kNone;
      if (!isAscii(name)) {
        unicodeKey = static_cast<uint32_t>(unicodeKeys_.size());
        unicodeKeys_.add(foldedUnicode(name));
      }
      const std::string_view key = unicodeKey == kNone ? name : unicodeKeys_[unicodeKey];
      items_.push_back(
          {foldedWord(key, 0), foldedWord(key, 8), static_cast<uint32_t>(index), unicodeKey});
    }
    sortFrom(items_.data(), items_.data() + items_.size(), 0, 0);
  }

  // The indexes of the names in display order, one after the other.
  template <typename Visit>
  void forEachInOrder(Visit visit) const {
    for (const Item& item : items_) visit(item.index);
  }

 private:
  std::string_view keyOf(const Item& item) const {
    return item.unicodeKey == kNone ? nameAt_(item.index) : unicodeKeys_[item.unicodeKey];
  }

  // Items whose inline bytes are those of their keys from `offset` on, and whose keys agree
  // before that.
  void comparisonSort(Item* first, Item* last, size_t offset) const {
    std::sort(first, last, [this, offset](const Item& a, const Item& b) {
      if (a.head != b.head) return a.head < b.head;
      if (a.next != b.next) return a.next < b.next;
      if (const int order = compareFolded(keyOf(a), keyOf(b), offset + kPrefixBytes))
        return order < 0;
      return nameAt_(a.index) < nameAt_(b.index);
    });
  }

  // Most significant byte first, in place: the keys of [first, last) agree on their first
  // offset + depth bytes, and the inline bytes are theirs from `offset` on. Bucket 0 holds
  // keys that end there, equal up to the tie-break.
  void sortFrom(Item* first, Item* last, int depth, size_t offset) const {
    for (;;) {
      const auto count = static_cast<size_t>(last - first);
      if (count < 2) return;
      if (count < kSmallRun) return comparisonSort(first, last, offset);
      if (depth == kPrefixBytes) {
        offset += kPrefixBytes;
        depth = 0;
        for (Item* item = first; item != last; ++item) {
          const std::string_view key = keyOf(*item);
          item->head = foldedWord(key, offset);
          item->next = foldedWord(key, offset + 8);
        }
      }
      std::array<size_t, 256> sizes{};
      for (const Item* item = first; item != last; ++item) ++sizes[byteAt(*item, depth)];
      if (sizes[byteAt(*first, depth)] == count) {
        if (byteAt(*first, depth) == 0) return comparisonSort(first, last, offset);
        ++depth;
        continue;
      }
      std::array<Item*, 256> starts{};
      std::array<Item*, 256> ends{};
      Item* at = first;
      for (size_t bucket = 0; bucket < 256; ++bucket) {
        starts[bucket] = at;
        at += sizes[bucket];
        ends[bucket] = at;
      }
      // Each item is swapped straight into the next free place of its bucket.
      std::array<Item*, 256> fill = starts;
      for (size_t bucket = 0; bucket < 256; ++bucket) {
        while (fill[bucket] != ends[bucket]) {
          Item item = *fill[bucket];
          for (unsigned home = byteAt(item, depth); home != bucket; home = byteAt(item, depth))
            std::swap(item, *fill[home]++);
          *fill[bucket]++ = item;
        }
      }
      comparisonSort(starts[0], ends[0], offset);
      for (size_t bucket = 1; bucket < 256; ++bucket)
        sortFrom(starts[bucket], ends[bucket], depth + 1, offset);
      return;
    }
  }

  NameAt nameAt_;
  NameList unicodeKeys_;
  std::vector<Item> items_;
};

}  // namespace

void NameList::add(std::string_view name) {
  if (name.size() > kLengthMask) throw std::length_error("name too long for a name list");
  refs_.push_back(static_cast<uint64_t>(bytes_.size()) << kLengthBits | name.size());
  bytes_.insert(bytes_.end(), name.begin(), name.end());
}

void NameList::sortForDisplay() {
  const DisplaySort sort(size(), [this](size_t index) { return (*this)[index]; });
  std::vector<uint64_t> sorted;
  sorted.reserve(refs_.size());
  sort.forEachInOrder([&](uint32_t index) { sorted.push_back(refs_[index]); });
  refs_ = std::move(sorted);
}

void sortNamesForDisplay(std::vector<Text>& names) {
  const DisplaySort sort(names.size(),
                         [&names](size_t index) { return std::string_view(names[index]); });
  std::vector<Text> sorted;
  sorted.reserve(names.size());
  sort.forEachInOrder([&](uint32_t index) { sorted.push_back(std::move(names[index])); });
  names = std::move(sorted);
}

}  // namespace platform
