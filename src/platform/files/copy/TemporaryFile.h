#pragma once

#include <functional>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace platform {

// The new copy while it is being written. It has no name where the file system can make
// such a file, otherwise a unique hidden one; unless it is put in place, nothing of it stays.
class TemporaryFile {
 public:
  explicit TemporaryFile(int directory);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return file_.get(); }

  // Puts the finished file at the name in one step, replacing whatever stood there. An
  // unnamed file goes straight to a free final name, so no temporary name is ever left.
  void putInPlace(const std::string& finalName);

 private:
  bool linkUnnamed(const std::string& name);

  int directory_;
  FileDescriptor file_;
  std::string name_;
};

// What every temporary name begins with; four random hex digits follow. The names are kept
// to seven characters: fusefat spoils other files' data when a name long enough to take
// more than one long-name entry is renamed into place, and a short name costs nothing
// anywhere else.
inline constexpr const char* kTemporaryPrefix = ".tw";

// Runs the attempt under fresh unique hidden names until one is free; the attempt returns
// false when the name it was given is taken.
std::string underUniqueName(const std::function<bool(const std::string&)>& attempt);

}  // namespace platform
