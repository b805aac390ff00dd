#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace platform {

// Which of a list's names look like another name of the same list: those whose confusable
// skeleton (Unicode TR 39, which also folds normalisation forms) another name shares, where
// they hold anything beyond ASCII to tell them apart by. A name alone keeps its look, and a
// list of ASCII names alone costs one pass over their bytes.
std::vector<bool> lookalikesAmong(size_t count,
                                  const std::function<std::string_view(size_t)>& nameAt);

}  // namespace platform
