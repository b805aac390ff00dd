/*
 * Runs code that fails and compares the trace it leaves, character for character, with the text
 * expected. The parameterised cases call a real file service in a fresh temporary directory under
 * the error trap, with standard error captured, and build the expected line from that same
 * directory's paths. The remaining tests check that a clean handler prints nothing, and look at
 * the failure object and its formatted line directly, without a trap.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ErrorTrap.h"
#include "platform/Failure.h"
#include "platform/files/PosixFileServices.h"
#include "support/TempDir.h"

namespace {

using platform::Text;
using testing_support::TempDir;

// What a trapped handler leaves on standard error when its body runs.
std::string stderrOfTrappedHandler(const std::function<void()>& body) {
  // The capture encloses the trap, so it holds what the trap itself writes. An exception that got
  // past the trap would skip the call that ends the capture, and the next test to start one would
  // abort.
  testing::internal::CaptureStderr();
  platform::withErrorTrap(body);
  return testing::internal::GetCapturedStderr();
}

struct ServiceCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores alone.
  const char* what;
  std::function<void(platform::FileServices&, const TempDir&)> act;
  // A function rather than a string, because the paths are known only once the test has made its
  // directory. It leaves out the closing newline, which the test adds.
  std::function<std::string(const TempDir&)> line;
};

class FailureTrace : public testing::TestWithParam<ServiceCase> {};

// Each failing file service names its operation, its paths and the OS's message, in one
// line on standard error from the trap that ended the handler.
TEST_P(FailureTrace, TrappedFailureOfAServiceIsOneLineWithItsPathsAndTheOSMessage) {
  TempDir dir;
  // The cases rely on these two files existing and on "gone", "copy" and "nowhere" being absent.
  dir.createFile("taken", "x");
  dir.createFile("here", "y");
  platform::PosixFileServices files;
  // Set only if the service returns. It tells a failure that ended the handler from one that was
  // reported while the handler carried on.
  bool ranOn = false;
  const std::string err = stderrOfTrappedHandler([&] {
    GetParam().act(files, dir);
    ranOn = true;
  });
  EXPECT_FALSE(ranOn) << "the failure did not end the handler";
  // Compared whole, so a second line, a missing newline or a path left out fails the test.
  EXPECT_EQ(err, GetParam().line(dir) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Services, FailureTrace,
    testing::Values(ServiceCase{"CopyOfAMissingFile",
                                [](auto& files, const TempDir& d) {
                                  files.copyFile(d.pathOf("gone"), d.pathOf("copy"));
                                },
                                [](const TempDir& d) {
                                  return "tarnwick: Copy " + d.pathOf("gone") + " to " +
                                         d.pathOf("copy") + ": No such file or directory";
                                }},
                    ServiceCase{"CopyIntoAMissingDirectory",
                                [](auto& files, const TempDir& d) {
                                  // The source exists here, so the message can only be about the
                                  // destination's directory. The OS's words are the same as for a
                                  // missing source.
                                  files.copyFile(d.pathOf("here"), d.pathOf("nowhere/here"));
                                },
                                [](const TempDir& d) {
                                  return "tarnwick: Copy " + d.pathOf("here") + " to " +
                                         d.pathOf("nowhere/here") + ": No such file or directory";
                                }},
                    ServiceCase{
                        "DeleteOfAMissingFile",
                        [](auto& files, const TempDir& d) { files.deleteFile(d.pathOf("gone")); },
                        [](const TempDir& d) {
                          return "tarnwick: Delete " + d.pathOf("gone") +
                                 ": No such file or directory";
                        }},
                    ServiceCase{"RenameOntoATakenName",
                                [](auto& files, const TempDir& d) {
                                  // Both names exist. A plain rename(2) would silently replace
                                  // "taken", so this expects a rename that refuses an existing
                                  // target.
                                  files.renameFile(d.pathOf("here"), d.pathOf("taken"));
                                },
                                [](const TempDir& d) {
                                  return "tarnwick: Rename " + d.pathOf("here") + " to " +
                                         d.pathOf("taken") + ": File exists";
                                }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FailureTraceLine, AHandlerThatSucceedsLeavesNoTrace) {
  EXPECT_EQ(stderrOfTrappedHandler([] {}), "");
}

TEST(FailureTraceLine, ContextAndReasonAreKeptApart) {
  // Given one text, the reason is what follows ": ", or the whole text where there is no such
  // separator.
  const platform::Failure plain("Copy: stopped");
  EXPECT_EQ(plain.reason(), "stopped");
  const platform::Failure bare("The name is empty");
  EXPECT_EQ(bare.reason(), "The name is empty");
  // A path in the context may hold ": " itself; the reason is still the OS's words alone.
  const platform::Failure named("Delete /a: b", "Permission denied");
  // Cutting the joined text at its first ": " would give "b: Permission denied", so the two
  // arguments have to be kept apart.
  EXPECT_EQ(named.reason(), "Permission denied");
  EXPECT_STREQ(named.what(), "Delete /a: b: Permission denied");
}

// A name can hold any byte but NUL and "/": the trace stays one line whatever it holds, and
// a name in UTF-8 is shown as it is.
TEST(FailureTraceLine, NamesThatCouldBreakOrGarbleTheLineAreEscaped) {
  struct Case {
    Text name;
    std::string shown;
  };
  const Case cases[] = {
      {"two\nlines", "two\\u{000A}lines"},
      {"latin1 caf\xe9", "latin1 caf\\xE9"},
      {"caf\xc3\xa9 \xf0\x9f\x93\x81", "caf\xc3\xa9 \xf0\x9f\x93\x81"},
  };
  for (const Case& c : cases) {
    const platform::Failure failure("Delete /d/" + c.name, "No such file or directory");
    EXPECT_EQ(platform::traceLine(failure),
              "tarnwick: Delete /d/" + c.shown + ": No such file or directory")
        << c.shown;
  }
}

}  // namespace
