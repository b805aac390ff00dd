// Symbolic links planted by another user in a directory both may write to. A link is followed
// only where the kernel's rule for sticky directories would follow it: it belongs to the user
// or to the directory's owner. The other user is nobody; the team directory (mode 2775)
// belongs to a third user, its lead.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <optional>

#include "faults/Faults.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "platform/files/ShownDirectories.h"
#include "support/TempDir.h"

namespace {

using faults::Text;

constexpr uid_t kLead = 4242;

enum class Owner { User, Lead, Nobody };

struct Case {
  const char* name;
  // The links, each made in the team directory by its owner, the first the one copied.
  std::vector<std::pair<Owner, Text>> links;
  bool followed;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class PlantedLink : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root, so no second user";
    ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
    const Text documents = work.createDir("home") + "/Documents";
    ASSERT_EQ(::mkdir(documents.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(work.pathOf("home").c_str(), 0700), 0);
    taxes = documents + "/taxes.txt";
    testing_support::writeFile(taxes, "private");
    team = work.createDir("team");
    ASSERT_EQ(::chown(team.c_str(), kLead, faults::nobodyGid()), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    incoming = work.createDir("incoming");
  }

  // Makes the link in the team directory as its owner would.
  void link(Owner owner, const Text& name, const Text& target) {
    const Text path = team + "/" + name;
    if (owner == Owner::Nobody) {
      std::string whyNot;
      const std::optional<bool> made =
          faults::asNobody([&] { return ::symlink(target.c_str(), path.c_str()) == 0; }, whyNot);
      ASSERT_TRUE(made && *made) << "nobody could not plant the link: " << whyNot;
      return;
    }
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    if (owner == Owner::Lead) {
      ASSERT_EQ(::lchown(path.c_str(), kLead, static_cast<gid_t>(-1)), 0);
    }
  }

  Text target(const Text& spelled) const { return spelled == "TAXES" ? taxes : spelled; }

  testing_support::TempDir work;
  Text taxes, team, incoming;
  platform::PosixFileServices files;
};

// holiday.jpg is copied into incoming/; a link to the next link in the team directory is
// written by its name alone.
const Case kCases[] = {
    {"PlantedByAnotherUser", {{Owner::Nobody, "TAXES"}}, false},
    {"TheUsersOwn", {{Owner::User, "TAXES"}}, true},
    {"TheDirectoryOwners", {{Owner::Lead, "TAXES"}}, true},
    {"TheUsersOwnToOnePlanted", {{Owner::User, "next"}, {Owner::Nobody, "TAXES"}}, false},
    {"TheUsersOwnToTheOwners", {{Owner::User, "next"}, {Owner::Lead, "TAXES"}}, true},
};

TEST_P(PlantedLink, ACopyFollowsOnlyLinksTheUserMayTrust) {
  const Case& c = GetParam();
  const char* names[] = {"holiday.jpg", "next"};
  for (size_t index = 0; index < c.links.size(); ++index)
    link(c.links[index].first, names[index], target(c.links[index].second));
  if (HasFatalFailure()) return;

  bool copied = true;
  try {
    files.copyFile(team + "/holiday.jpg", incoming + "/holiday.jpg");
  } catch (const platform::Failure& failure) {
    std::printf("refused: %s\n", failure.what());
    copied = false;
  }

  EXPECT_EQ(copied, c.followed);
  if (c.followed) {
    EXPECT_EQ(testing_support::readFile(incoming + "/holiday.jpg"), "private");
  } else {
    EXPECT_FALSE(testing_support::pathExists(incoming + "/holiday.jpg"));
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, PlantedLink, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A typed Rename name may lead through a link as a step: the user's own, never one planted.
TEST_F(PlantedLink, ARenamePathStepsThroughTheUsersOwnLinkOnly) {
  const Text shown = work.createDir("shown");
  struct stat status {};
  ASSERT_EQ(::stat(shown.c_str(), &status), 0);
  const int list = 0;
  platform::recordShownDirectory(&list, shown, {status.st_dev, status.st_ino});
  ASSERT_EQ(::chmod(shown.c_str(), 0777), 0);
  testing_support::writeFile(shown + "/a", "a");
  testing_support::writeFile(shown + "/b", "b");
  ASSERT_EQ(::symlink(incoming.c_str(), (shown + "/mine").c_str()), 0);
  std::string whyNot;
  const std::optional<bool> planted = faults::asNobody(
      [&] { return ::symlink(incoming.c_str(), (shown + "/planted").c_str()) == 0; }, whyNot);
  ASSERT_TRUE(planted && *planted) << whyNot;

  EXPECT_NO_THROW(files.renameFile(shown + "/a", shown + "/mine/a"));
  EXPECT_THROW(files.renameFile(shown + "/b", shown + "/planted/b"), platform::Failure);

  platform::forgetShownDirectory(&list);
  EXPECT_EQ(testing_support::readFile(incoming + "/a"), "a");
  EXPECT_EQ(testing_support::readFile(shown + "/b"), "b");
  EXPECT_FALSE(testing_support::pathExists(incoming + "/b"));
}

}  // namespace
