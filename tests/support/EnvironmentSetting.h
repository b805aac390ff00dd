#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace testing_support {

// Sets an environment variable for as long as it lives, and puts back what it was.
class EnvironmentSetting {
 public:
  EnvironmentSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) before_ = was;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~EnvironmentSetting() {
    if (before_)
      ::setenv(name_.c_str(), before_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Makes a directory the user's home (HOME) for as long as it lives. The drive list counts the
// mounts inside the home as the user's own, so a test that mounts a drive inside its
// temporary directory and makes that the home finds it listed wherever the temporary
// directory lies, also in a place whose other mounts are the system's (/var/tmp).
class HomeDirectory : public EnvironmentSetting {
 public:
  explicit HomeDirectory(const std::string& path) : EnvironmentSetting("HOME", path) {}
};

}  // namespace testing_support
