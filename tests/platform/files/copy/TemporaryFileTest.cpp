#include "platform/files/copy/TemporaryFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Failure.h"

namespace {

// Every name of a temporary's first space taken: the next comes from the far larger one, and
// is still short enough for one long-name entry on FAT.
TEST(TemporaryName, WhereEveryNameOfTheFirstSpaceIsTakenOneFromAFarLargerSpaceIsFree) {
  struct Case {
    const char* what;
    std::string (*under)(const std::function<bool(const std::string&)>&);
    size_t firstLength;
  };
  const Case cases[] = {
      {"unique", platform::underUniqueName, 7},
      {"writer's", platform::underWriterName, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> offered;
    const std::string free = c.under([&](const std::string& name) {
      offered.insert(name);
      return name.size() != c.firstLength;
    });
    EXPECT_EQ(free.rfind(platform::kTemporaryPrefix, 0), 0u);
    EXPECT_LE(free.size(), 13u);
    EXPECT_NE(free.size(), c.firstLength);
    EXPECT_GT(offered.size(), 50u) << "names offered again and again";
    EXPECT_THROW(c.under([](const std::string&) { return false; }), platform::Failure);
  }
}

}  // namespace
