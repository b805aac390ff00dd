#pragma once

#include <string>
#include <vector>

#include "platform/Text.h"

namespace testing_support {

using platform::Text;

// A real directory under the system's temporary directory, removed with everything in it
// when the test ends.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const Text& path() const { return path_; }
  Text pathOf(const Text& name) const { return path_ + "/" + name; }

  Text createFile(const Text& name, const std::string& content = "");
  void createFiles(const std::vector<Text>& names);
  Text createDir(const Text& name);

  bool exists(const Text& name) const;
  std::string read(const Text& name) const;
  // The names directly inside a subdirectory ("" for the directory itself), sorted.
  std::vector<Text> list(const Text& subdirectory = "") const;

 private:
  Text path_;
};

// Writes a file at a full path; fails the test when it cannot.
void writeFile(const Text& path, const std::string& content);
std::string readFile(const Text& path);
bool pathExists(const Text& path);
// The names directly inside a directory, sorted.
std::vector<Text> namesIn(const Text& directory);

// Makes the process's working directory the given one for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const Text& path);
  ~WorkingDirectory();

 private:
  Text previous_;
};

}  // namespace testing_support
