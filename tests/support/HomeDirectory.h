#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Makes a directory the user's home (HOME) for as long as it lives. The drive list counts the
// mounts inside the home as the user's own, so a test that mounts a drive inside its
// temporary directory and makes that the home finds it listed wherever the temporary
// directory lies, also in a place whose other mounts are the system's (/var/tmp).
class HomeDirectory {
 public:
  explicit HomeDirectory(const std::string& path) {
    if (const char* home = std::getenv("HOME")) before_ = home;
    ::setenv("HOME", path.c_str(), 1);
  }
  ~HomeDirectory() {
    if (before_)
      ::setenv("HOME", before_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  HomeDirectory(const HomeDirectory&) = delete;
  HomeDirectory& operator=(const HomeDirectory&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace testing_support
