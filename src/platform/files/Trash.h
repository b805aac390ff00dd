#pragma once

#include <string>

namespace platform {

// Where a trashed entry went: the trash directory (the one holding files/ and info/) and
// the entry's name in its files/.
struct TrashedEntry {
  std::string trash;
  std::string name;
};

// Moves the entry at the name in the open directory into the user's trash, kept the way the
// desktops keep it (freedesktop.org's Trash layout), so the desktop's own Trash lists it and
// can put it back: the home trash ($XDG_DATA_HOME/Trash) where the entry lies on that file
// system, else the trash at the top of the entry's own file system, $topdir/.Trash/$uid where
// the administrator made a sound shared one (a sticky directory, no link), or
// $topdir/.Trash-$uid. The entry's record, info/NAME.trashinfo, is on the disk before the
// entry moves, and the move is one rename: at any moment the entry stands whole at its name
// or in the trash. Fails, moving nothing, where no trash on the entry's file system takes it.
//
// Where the file system's journal commits changes in the order they were made (ext4, xfs,
// btrfs), the flush of the record alone orders it before the move, and the directories need
// no flush of their own: `journalKeepsOrder` says so.
TrashedEntry moveToTrashAt(int directory, const char* name, bool journalKeepsOrder = false);

// The path as a .trashinfo records it: every byte but the unreserved ones and '/' escaped as
// %XX, so names in any encoding survive.
std::string trashInfoPathText(const std::string& path);

}  // namespace platform
