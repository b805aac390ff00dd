#pragma once

#include <string>
#include <vector>

#include "platform/Text.h"

namespace testing_support {

using platform::Text;

// One entry of a trash, read back as a desktop's Trash reads it.
struct TrashEntry {
  Text name;         // its name in files/ and, with ".trashinfo", in info/
  bool wellFormed;   // the record's header, its Path and its DeletionDate as laid down
  std::string path;  // the record's Path, decoded: where the entry came from
  std::string deletionDate;
  bool present;  // whether files/ holds the entry named by the record
};

// The entries recorded in the trash directory (the one holding files/ and info/), by name;
// none where it does not exist.
std::vector<TrashEntry> trashEntriesIn(const Text& trash);

// The names in the trash's files/, whether recorded or not.
std::vector<Text> trashedNamesIn(const Text& trash);

// Puts the entry back where its record says it came from, as the desktop's Restore does; a
// relative Path is taken from `top`, the top of the trash's file system. False where that
// cannot be done.
bool restoreFromTrash(const Text& trash, const TrashEntry& entry, const Text& top = "");

}  // namespace testing_support
