#pragma once

#include <functional>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace platform {

// The new copy while it is being written. It has no name where the file system can make
// such a file, otherwise a hidden one that says who writes it (TemporaryName below), locked
// while it is written; unless it is put in place, nothing of it stays. Before the first named
// one in a directory, the temporaries left there by writers that are gone are removed.
class TemporaryFile {
 public:
  // Where asked for an unnamed file only, one the file system cannot make fails the
  // construction instead, leaving nothing.
  enum class Kind { UnnamedOrHidden, UnnamedOnly };
  explicit TemporaryFile(int directory, Kind kind = Kind::UnnamedOrHidden);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return file_.get(); }
  int directory() const { return directory_; }

  // Puts the finished file at the name in one step, replacing whatever stood there. An
  // unnamed file goes straight to a free final name, so no temporary name is ever left.
  void putInPlace(const std::string& finalName);

  // The file, open, handed over once it is in place; a lock it held while it had a temporary
  // name goes, as it is a temporary no more.
  FileDescriptor keepOpen();

 private:
  bool linkUnnamed(const std::string& name);

  int directory_;
  FileDescriptor file_;
  std::string name_;
  bool locked_ = false;
};

// What every temporary name begins with. The names are kept to thirteen characters at most,
// one long-name entry: fusefat spoils other files' data when a name that takes more is
// renamed into place.
inline constexpr const char* kTemporaryPrefix = ".tw";

// Runs the attempt under fresh unique hidden names until one is free; the attempt returns
// false when the name it was given is taken. Short names first (four hex digits), then, where
// someone has taken all of those, names from a space far too large to fill. These names say
// nothing of their writer, and are never removed by anyone but it.
std::string underUniqueName(const std::function<bool(const std::string&)>& attempt);

// The same with names that say who writes them: this boot of the machine, this process, and a
// random serial, thirteen characters in all. Where all of this process's are taken, names from
// the far larger space follow.
std::string underWriterName(const std::function<bool(const std::string&)>& attempt);

// Removes the temporaries in the open directory whose writer is provably gone: named by a
// process of this boot that runs no more, a regular file of the user's, and locked by no one.
// A temporary that may still be written stays. Asked for the same directory again by the same
// process, it does nothing; it never fails.
void removeStaleTemporaries(int directory);

}  // namespace platform
