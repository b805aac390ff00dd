#pragma once

#include <string>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/files/ShownDirectories.h"

namespace platform {

// The directories that a command's operations act in, kept open while a hold stands so that
// each is opened and checked once: the open directory pins the one that was checked, so the
// rest of the command acts there and nowhere else, whatever its path comes to name.
class HeldDirectories {
 public:
  // An entry as an operation reaches it: the directory, held or opened for this call alone,
  // and the name in it.
  struct Entry {
    int directory;
    DirectoryIdentity identity;
    std::string name;
  };

  void hold() { ++holds_; }
  void release();

  // Opens the directory that holds the path's last name as openEntryPath does, or takes it
  // from those held for the same directory text. `scratch` keeps a directory that no hold
  // keeps for as long as the caller uses the entry.
  Entry entryOf(const char* path, const char* context, FileDescriptor& scratch);

 private:
  struct Held {
    std::string directoryText;
    FileDescriptor directory;
    DirectoryIdentity identity;
  };

  int holds_ = 0;
  // A command acts in one or two directories, so a short list searched in full serves.
  std::vector<Held> held_;
};

}  // namespace platform
