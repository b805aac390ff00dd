#include <gmock/gmock.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The files that copies replace go to a trash of the run's own, never to the user's.
class OwnDataHome {
 public:
  OwnDataHome() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/tarnwick-data-XXXXXX";
    if (::mkdtemp(pattern.data())) {
      path_ = pattern;
      ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
  }
  ~OwnDataHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

}  // namespace

// Real widgets on the offscreen platform: one application object for the whole run.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The system's messages and the program's numbers as the tests expect them, whatever the
  // locale of whoever runs the tests.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  const OwnDataHome dataHome;
  testing::InitGoogleMock(&argc, argv);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  return RUN_ALL_TESTS();
}
