#include "platform/Lookalikes.h"

#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

struct SpoofCheckerClose {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};
using SpoofChecker = std::unique_ptr<USpoofChecker, SpoofCheckerClose>;

const USpoofChecker* spoofChecker() {
  static const SpoofChecker checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    SpoofChecker opened(uspoof_open(&status));
    return U_SUCCESS(status) ? std::move(opened) : SpoofChecker();
  }();
  return checker.get();
}

// The skeleton of a UTF-8 name; none for bytes that are not UTF-8, which show escaped anyway.
std::optional<std::string> skeletonOf(std::string_view name) {
  const USpoofChecker* checker = spoofChecker();
  if (!checker) return std::nullopt;
  std::string skeleton(name.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uspoof_getSkeletonUTF8(checker, 0, name.data(), static_cast<int32_t>(name.size()),
                               skeleton.data(), static_cast<int32_t>(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      skeleton.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    skeleton.resize(static_cast<size_t>(length));
    return skeleton;
  }
  return std::nullopt;
}

bool beyondAscii(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The skeleton of each ASCII character, asked of the checker once: an ASCII name's skeleton
// is theirs strung together, as each maps to ASCII alone and NFD leaves ASCII as it is.
const std::array<std::string, 128>& asciiSkeletons() {
  static const std::array<std::string, 128> table = [] {
    std::array<std::string, 128> skeletons;
    for (int c = 0; c < 128; ++c) {
      const char character = static_cast<char>(c);
      const auto skeleton = skeletonOf(std::string_view(&character, 1));
      skeletons[static_cast<size_t>(c)] =
          skeleton && !beyondAscii(*skeleton) ? *skeleton : std::string(1, character);
    }
    return skeletons;
  }();
  return table;
}

std::string asciiSkeletonOf(std::string_view name) {
  const auto& table = asciiSkeletons();
  std::string skeleton;
  skeleton.reserve(name.size());
  for (const char c : name) skeleton += table[static_cast<unsigned char>(c)];
  return skeleton;
}

}  // namespace

std::vector<bool> lookalikesAmong(size_t count,
                                  const std::function<std::string_view(size_t)>& nameAt) {
  std::vector<bool> lookalike(count, false);
  // The names beyond ASCII by skeleton, each with how many names in all share it.
  struct Sharers {
    std::vector<size_t> beyondAscii;
    size_t names = 0;
  };
  std::unordered_map<std::string, Sharers> bySkeleton;
  for (size_t index = 0; index < count; ++index) {
    const std::string_view name = nameAt(index);
    if (!beyondAscii(name)) continue;
    if (const auto skeleton = skeletonOf(name)) {
      Sharers& sharers = bySkeleton[*skeleton];
      sharers.beyondAscii.push_back(index);
      ++sharers.names;
    }
  }
  if (bySkeleton.empty()) return lookalike;
  for (size_t index = 0; index < count; ++index) {
    const std::string_view name = nameAt(index);
    if (beyondAscii(name)) continue;
    if (auto found = bySkeleton.find(asciiSkeletonOf(name)); found != bySkeleton.end())
      ++found->second.names;
  }
  for (const auto& [skeleton, sharers] : bySkeleton)
    if (sharers.names > 1)
      for (const size_t index : sharers.beyondAscii) lookalike[index] = true;
  return lookalike;
}

}  // namespace platform
