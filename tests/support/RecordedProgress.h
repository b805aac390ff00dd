#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/files/copy/CopyProgress.h"

namespace testing_support {

// A copy's progress reports, each as (bytes copied, total bytes), in the order told.
using Report = std::pair<std::uint64_t, std::uint64_t>;

class RecordedProgress : public platform::CopyProgress {
 public:
  bool advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) override {
    told.emplace_back(bytesCopied, totalBytes);
    return true;
  }
  std::vector<Report> told;
};

}  // namespace testing_support
