#include "platform/files/NameList.h"

#include <QString>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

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

// What a name with other bytes than ASCII sorts by, before ASCII folding: its Unicode case
// folding. ASCII folding leaves an already folded text as it is, so one comparison serves
// both kinds of name.
QByteArray foldedUnicode(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .toCaseFolded()
      .toUtf8();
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

// Whether one entry shows before another: by folded key, then by exact bytes.
bool displaysBefore(std::string_view keyA, std::string_view nameA, std::string_view keyB,
                    std::string_view nameB) {
  if (const int order = compareFolded(keyA, keyB, 0)) return order < 0;
  return nameA < nameB;
}

// A 64-bit hash on every machine, eight bytes at a time.
uint64_t hashOf(std::string_view name) {
  uint64_t hash = 0x9e3779b97f4a7c15u ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<size_t>(8, name.size() - at));
    hash = (hash ^ word) * 0xbf58476d1ce4e5b9u;
    hash ^= hash >> 31;
  }
  return (hash ^ (hash >> 29)) * 0x94d049bb133111ebu;
}

// A key's folded byte at an offset; 0 past its end, since names hold no zero bytes.
unsigned foldedByte(std::string_view key, size_t at) {
  return at < key.size() ? foldAscii(key[at]) : 0u;
}

uint64_t foldedWord(std::string_view key, size_t from) {
  uint64_t word = 0;
  for (size_t at = from; at < from + 8; ++at) word = (word << 8) | foldedByte(key, at);
  return word;
}

// Sixteen folded bytes of each key travel inline with its item, so the sort of a run moves
// small fixed records and reads the names themselves only where many keys share those
// bytes: then the next sixteen are loaded in their place.
struct Item {
  uint64_t head;
  uint64_t next;
  uint64_t ref;
};
constexpr size_t kPrefixBytes = 16;
// Below this many a comparison sort beats another counting pass over 256 buckets.
constexpr size_t kSmallRun = 48;
// Runs up to this many names are sorted as items; larger ones are first split in place by
// their next folded byte, so the items never take more than 3 MiB.
constexpr size_t kMostItems = size_t{1} << 17;

unsigned byteAt(const Item& item, size_t depth) {
  const uint64_t word = depth < 8 ? item.head : item.next;
  return static_cast<unsigned>(word >> (56 - 8 * (depth % 8))) & 0xffu;
}

// Moves each item into its bucket in place (American flag sort). Gives each bucket's end.
template <typename T, typename BucketOf>
std::array<T*, 256> distribute(T* first, const std::array<size_t, 256>& sizes, BucketOf bucketOf) {
  std::array<T*, 256> fill{};
  std::array<T*, 256> ends{};
  T* at = first;
  for (size_t bucket = 0; bucket < 256; ++bucket) {
    fill[bucket] = at;
    at += sizes[bucket];
    ends[bucket] = at;
  }
  for (size_t bucket = 0; bucket < 256; ++bucket) {
    while (fill[bucket] != ends[bucket]) {
      T element = *fill[bucket];
      for (unsigned home = bucketOf(element); home != bucket; home = bucketOf(element))
        std::swap(element, *fill[home]++);
      *fill[bucket]++ = element;
    }
  }
  return ends;
}

}  // namespace

class NameList::Sort {
 public:
  explicit Sort(const NameList& list) : list_(list) {}

  // The refs of [first, last) have keys that agree on their first `depth` folded bytes.
  void refs(uint64_t* first, uint64_t* last, size_t depth) {
    const auto count = static_cast<size_t>(last - first);
    if (count < 2) return;
    if (count <= kMostItems) return items(first, last, depth);
    // Each name's byte is read once a level, into an array that moves along with the refs.
    std::vector<unsigned char> bytes(count);
    std::array<size_t, 256> sizes{};
    for (;;) {
      for (size_t at = 0; at < count; ++at)
        ++sizes[bytes[at] = static_cast<unsigned char>(foldedByte(list_.keyOf(first[at]), depth))];
      if (sizes[bytes[0]] != count) break;
      if (bytes[0] == 0) return equalKeys(first, last);
      sizes[bytes[0]] = 0;
      depth = commonPrefix(first, last, depth + 1);
    }
    std::array<size_t, 256> fill{};
    std::array<size_t, 256> ends{};
    for (size_t bucket = 0, at = 0; bucket < 256; ++bucket) {
      fill[bucket] = at;
      at += sizes[bucket];
      ends[bucket] = at;
    }
    for (size_t bucket = 0; bucket < 256; ++bucket) {
      while (fill[bucket] != ends[bucket]) {
        const size_t at = fill[bucket];
        uint64_t ref = first[at];
        unsigned char home = bytes[at];
        while (home != bucket) {
          const size_t to = fill[home]++;
          std::swap(ref, first[to]);
          std::swap(home, bytes[to]);
        }
        first[at] = ref;
        bytes[at] = home;
        ++fill[bucket];
      }
    }
    bytes = {};
    equalKeys(first, first + ends[0]);
    for (size_t bucket = 1; bucket < 256; ++bucket)
      refs(first + ends[bucket - 1], first + ends[bucket], depth + 1);
  }

 private:
  // How many folded bytes the keys of [first, last) share, given that they share `known`.
  size_t commonPrefix(const uint64_t* first, const uint64_t* last, size_t known) const {
    const std::string_view model = list_.keyOf(*first);
    size_t common = model.size();
    for (const uint64_t* ref = first + 1; ref != last && common > known; ++ref) {
      const std::string_view key = list_.keyOf(*ref);
      size_t at = known;
      while (at < common && at < key.size() && foldAscii(key[at]) == foldAscii(model[at])) ++at;
      common = at;
    }
    return std::max(common, known);
  }

  // Keys that are all equal: the exact bytes decide.
  void equalKeys(uint64_t* first, uint64_t* last) const {
    std::sort(first, last,
              [this](uint64_t a, uint64_t b) { return list_.nameOf(a) < list_.nameOf(b); });
  }

  void items(uint64_t* first, uint64_t* last, size_t depth) {
    items_.clear();
    for (const uint64_t* ref = first; ref != last; ++ref) {
      const std::string_view key = list_.keyOf(*ref);
      items_.push_back({foldedWord(key, depth), foldedWord(key, depth + 8), *ref});
    }
    sortItems(items_.data(), items_.data() + items_.size(), 0, depth);
    for (const Item& item : items_) *first++ = item.ref;
  }

  // Items whose inline bytes are those of their keys from `offset` on, and whose keys agree
  // before that.
  void comparisonSort(Item* first, Item* last, size_t offset) const {
    std::sort(first, last, [this, offset](const Item& a, const Item& b) {
      if (a.head != b.head) return a.head < b.head;
      if (a.next != b.next) return a.next < b.next;
      if (const int order =
              compareFolded(list_.keyOf(a.ref), list_.keyOf(b.ref), offset + kPrefixBytes))
        return order < 0;
      return list_.nameOf(a.ref) < list_.nameOf(b.ref);
    });
  }

  // The keys of [first, last) agree on their first offset + depth bytes, and the inline bytes
  // are theirs from `offset` on. Bucket 0 holds keys that end there, equal up to the bytes.
  void sortItems(Item* first, Item* last, size_t depth, size_t offset) const {
    for (;;) {
      const auto count = static_cast<size_t>(last - first);
      if (count < 2) return;
      if (count < kSmallRun) return comparisonSort(first, last, offset);
      if (depth == kPrefixBytes) {
        offset += kPrefixBytes;
        depth = 0;
        for (Item* item = first; item != last; ++item) {
          const std::string_view key = list_.keyOf(item->ref);
          item->head = foldedWord(key, offset);
          item->next = foldedWord(key, offset + 8);
        }
      }
      std::array<size_t, 256> sizes{};
      for (const Item* item = first; item != last; ++item) ++sizes[byteAt(*item, depth)];
      const unsigned firstBucket = byteAt(*first, depth);
      if (sizes[firstBucket] == count) {
        if (firstBucket == 0) return comparisonSort(first, last, offset);
        ++depth;
        continue;
      }
      const auto ends =
          distribute(first, sizes, [depth](const Item& item) { return byteAt(item, depth); });
      comparisonSort(first, ends[0], offset);
      for (size_t bucket = 1; bucket < 256; ++bucket)
        sortItems(ends[bucket - 1], ends[bucket], depth + 1, offset);
      return;
    }
  }

  const NameList& list_;
  std::vector<Item> items_;
};

void NameList::add(std::string_view name) {
  if (name.size() > kLongestName) throw std::length_error("name too long for a name list");
  const QByteArray key = isAscii(name) ? QByteArray() : foldedUnicode(name);
  if (static_cast<size_t>(key.size()) > kLengthMask)
    throw std::length_error("name too long for a name list");
  refs_.push_back(static_cast<uint64_t>(bytes_.size()) << (2 * kLengthBits) |
                  static_cast<uint64_t>(key.size()) << kLengthBits | name.size());
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  bytes_.insert(bytes_.end(), key.begin(), key.end());
}

void NameList::reserve(size_t names, size_t bytes) {
  refs_.reserve(names);
  bytes_.reserve(bytes);
}

// The names come in the order the directory gives them, which scatters the names of each
// first letter over the whole block. Laid out again by their first folded byte, in one
// sequential pass, the names of a bucket share a block small enough to stay in the cache
// while the sort chases them, which it does many times a name.
void NameList::groupByFirstFoldedByte() {
  if (refs_.size() <= kMostItems) return;
  std::array<size_t, 256> bucketBytes{};
  std::array<size_t, 256> bucketNames{};
  for (const uint64_t ref : refs_) {
    const unsigned bucket = foldedByte(keyOf(ref), 0);
    bucketBytes[bucket] += storedLength(ref);
    ++bucketNames[bucket];
  }
  std::array<size_t, 256> byteFrom{};
  std::array<size_t, 256> nameFrom{};
  for (size_t bucket = 1; bucket < 256; ++bucket) {
    byteFrom[bucket] = byteFrom[bucket - 1] + bucketBytes[bucket - 1];
    nameFrom[bucket] = nameFrom[bucket - 1] + bucketNames[bucket - 1];
  }
  std::vector<char> bytes(bytes_.size());
  std::vector<uint64_t> refs(refs_.size());
  for (const uint64_t ref : refs_) {
    const unsigned bucket = foldedByte(keyOf(ref), 0);
    const size_t length = storedLength(ref);
    const char* from = bytes_.data() + (ref >> (2 * kLengthBits));
    std::copy(from, from + length, bytes.data() + byteFrom[bucket]);
    refs[nameFrom[bucket]++] =
        static_cast<uint64_t>(byteFrom[bucket]) << (2 * kLengthBits) | (ref & kLengthsMask);
    byteFrom[bucket] += length;
  }
  bytes_ = std::move(bytes);
  refs_ = std::move(refs);
}

void NameList::sortForDisplay() {
  groupByFirstFoldedByte();
  Sort(*this).refs(refs_.data(), refs_.data() + refs_.size(), 0);
}

namespace {

constexpr uint64_t kLowHalf = 0xffffffffu;
// How far apart two reads of one directory may find the same name and still be matched as
// they come; a name further off is looked up by its hash.
constexpr size_t kLookAhead = 4;

// Sorts words by their upper halves, least significant digit first.
void sortByUpperHalf(std::vector<uint64_t>& words) {
  std::vector<uint64_t> other(words.size());
  for (unsigned shift = 32; shift < 64; shift += 11) {
    std::array<size_t, 2048> starts{};
    for (const uint64_t word : words) ++starts[(word >> shift) & 2047];
    for (size_t digit = 0, at = 0; digit < starts.size(); ++digit)
      at += std::exchange(starts[digit], at);
    for (const uint64_t word : words) other[starts[(word >> shift) & 2047]++] = word;
    words.swap(other);
  }
}

}  // namespace

std::vector<uint32_t> NameList::indexesInBlockOrder() const {
  std::vector<uint64_t> places(refs_.size());
  for (size_t index = 0; index < refs_.size(); ++index)
    places[index] = (refs_[index] >> (2 * kLengthBits)) << 32 | index;
  sortByUpperHalf(places);
  std::vector<uint32_t> indexes(places.size());
  for (size_t at = 0; at < places.size(); ++at)
    indexes[at] = static_cast<uint32_t>(places[at] & kLowHalf);
  return indexes;
}

// Two reads of a directory that has not changed much give its names in much the same order,
// and both lists lay their names out in that order (grouped alike by their first folded
// byte when large), so the names are matched front to back through both blocks. A name
// that is not found near its place is looked up by its hash among those left over. Names
// found keep the order of the sorted list; the others are sorted apart and merged in, which
// gives exactly what a full sort gives, since the order is total.
void NameList::sortForDisplayAfter(const NameList& sorted) {
  if (empty() || sorted.empty() || sorted.size() >= kLowHalf || sorted.bytes_.size() >= kLowHalf)
    return sortForDisplay();
  groupByFirstFoldedByte();
  const std::vector<uint32_t> earlier = sorted.indexesInBlockOrder();
  const auto same = [&](uint64_t ref, uint32_t index) {
    return nameOf(ref) == sorted[index];
  };
  // For each name of the sorted list, the ref of the same name here, if it is still here.
  constexpr uint64_t kGone = ~uint64_t{0};
  std::vector<uint64_t> foundAt(sorted.size(), kGone);
  std::vector<uint64_t> unmatched;
  std::vector<uint32_t> leftOver;
  size_t here = 0;
  size_t there = 0;
  while (here < refs_.size() && there < earlier.size()) {
    if (same(refs_[here], earlier[there])) {
      foundAt[earlier[there++]] = refs_[here++];
      continue;
    }
    size_t ahead = 1;
    for (; ahead <= kLookAhead; ++ahead) {
      if (there + ahead < earlier.size() && same(refs_[here], earlier[there + ahead])) {
        leftOver.insert(leftOver.end(), earlier.begin() + static_cast<ptrdiff_t>(there),
                        earlier.begin() + static_cast<ptrdiff_t>(there + ahead));
        there += ahead;
        break;
      }
      if (here + ahead < refs_.size() && same(refs_[here + ahead], earlier[there])) {
        unmatched.insert(unmatched.end(), refs_.begin() + static_cast<ptrdiff_t>(here),
                         refs_.begin() + static_cast<ptrdiff_t>(here + ahead));
        here += ahead;
        break;
      }
    }
    if (ahead > kLookAhead) {
      unmatched.push_back(refs_[here++]);
      leftOver.push_back(earlier[there++]);
    }
  }
  unmatched.insert(unmatched.end(), refs_.begin() + static_cast<ptrdiff_t>(here), refs_.end());
  leftOver.insert(leftOver.end(), earlier.begin() + static_cast<ptrdiff_t>(there), earlier.end());

  // The left-over names by hash: each slot holds the upper half of its name's hash beside
  // the name's index + 1, so a lookup compares names only where those halves agree.
  std::vector<uint64_t> added;
  if (unmatched.empty()) leftOver.clear();
  const size_t mask = std::bit_ceil(std::max<size_t>(leftOver.size() * 2, 2)) - 1;
  std::vector<uint64_t> slots(mask + 1, 0);
  for (const uint32_t index : leftOver) {
    const uint64_t hash = hashOf(sorted[index]);
    size_t slot = static_cast<size_t>(hash) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = (hash & ~kLowHalf) | (uint64_t{index} + 1);
  }
  for (const uint64_t ref : unmatched) {
    const uint64_t hash = hashOf(nameOf(ref));
    bool found = false;
    for (size_t slot = static_cast<size_t>(hash) & mask; slots[slot] != 0 && !found;
         slot = (slot + 1) & mask) {
      if ((slots[slot] & ~kLowHalf) != (hash & ~kLowHalf)) continue;
      const auto index = static_cast<uint32_t>((slots[slot] & kLowHalf) - 1);
      // A name found already is not found twice: a list may hold one name twice.
      found = foundAt[index] == kGone && same(ref, index);
      if (found) foundAt[index] = ref;
    }
    if (!found) added.push_back(ref);
  }
  Sort sort(*this);
  // Where most names are new, one sort of them all costs less than a sort and a merge.
  if (added.size() > refs_.size() / 2)
    return sort.refs(refs_.data(), refs_.data() + refs_.size(), 0);
  sort.refs(added.data(), added.data() + added.size(), 0);

  std::vector<uint64_t> merged;
  merged.reserve(refs_.size());
  auto next = added.begin();
  for (const uint64_t kept : foundAt) {
    if (kept == kGone) continue;
    for (; next != added.end() &&
           displaysBefore(keyOf(*next), nameOf(*next), keyOf(kept), nameOf(kept));
         ++next)
      merged.push_back(*next);
    merged.push_back(kept);
  }
  merged.insert(merged.end(), next, added.end());
  refs_ = std::move(merged);
}

}  // namespace platform
