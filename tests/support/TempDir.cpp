/*
 * Gives tests a real directory to work in and small helpers to fill and inspect it. TempDir turns
 * names into full paths and hands most of the work to the free functions, which also serve paths
 * outside it. Problems in setting up files are reported as test failures, while the destructors
 * ignore errors.
 */
#include "support/TempDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  Text pattern = Text(base && *base ? base : "/tmp") + "/tarnwick-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  // Normalising makes the path comparable as text: a TMPDIR of "/tmp/" would otherwise leave a
  // double slash before the directory's name.
  path_ = std::filesystem::path(pattern).lexically_normal().string();
}

TempDir::~TempDir() {
  // The error code overloads keep the destructor from throwing over a directory that is already
  // gone or cannot be read.
  std::error_code error;
  // A test may leave a directory it made unwritable; open it up again to clean it away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    // A link is never followed: it may point into a mount that does not answer.
    if (!it->is_symlink(error) && it->is_directory(error))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

Text TempDir::createFile(const Text& name, const std::string& content) {
  writeFile(pathOf(name), content);
  return pathOf(name);
}

void TempDir::createFiles(const std::vector<Text>& names) {
  for (const Text& name : names) createFile(name, "content of " + name);
}

Text TempDir::createDir(const Text& name) {
  std::error_code error;
  // Missing parents are made as well, and a directory that already exists is no error.
  std::filesystem::create_directories(pathOf(name), error);
  if (error) ADD_FAILURE() << "cannot create " << pathOf(name) << ": " << error.message();
  return pathOf(name);
}

bool TempDir::exists(const Text& name) const {
  return pathExists(pathOf(name));
}

std::string TempDir::read(const Text& name) const {
  return readFile(pathOf(name));
}

std::vector<Text> TempDir::list(const Text& subdirectory) const {
  return namesIn(subdirectory.empty() ? path_ : pathOf(subdirectory));
}

std::vector<Text> namesIn(const Text& directory) {
  std::vector<Text> names;
  // A directory that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const Text name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const Text& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A missing file and an empty one both read as an empty text; pathExists tells them apart.
  content << in.rdbuf();
  return content.str();
}

bool pathExists(const Text& path) {
  struct stat status {};
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &status) == 0;
}

WorkingDirectory::WorkingDirectory(const Text& path) {
  // The working directory belongs to the whole process, so nested objects must end in reverse
  // order to restore it properly.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
}

}  // namespace testing_support
