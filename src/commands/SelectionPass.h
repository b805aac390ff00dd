#pragma once

#include <functional>

#include "platform/toolkit/FileList.h"
#include "platform/toolkit/ListBox.h"
#include "platform/Text.h"

namespace app {
class FrmMain;
}

namespace commands {

using platform::Text;

// What an action tells the pass after one entry: go on, or end the whole command quietly.
enum class PassStep { Continue, EndCommand };

using EntryAction = std::function<PassStep(const Text& fileName)>;

// Where an entry stands: its place in the list, counted from 1, and the list's entry count.
struct PassPlace {
  int number;
  int count;
};
using PlacedEntryAction = std::function<PassStep(const Text& fileName, PassPlace place)>;

// The guard every main-window command starts with: it goes on only while the file list has
// a current file.
bool guardPasses(const app::FrmMain& main);

// Calls the action for each selected entry of the file list in ascending index order, under
// the entry's exact name. The count is read once, up front. Returns false when an action
// ended the command.
bool selectionPass(const platform::FileList& list, const EntryAction& action);

// The same walk over every entry of a list box, without the selected test.
bool everyEntryPass(const platform::ListBox& list, const EntryAction& action);
// The same, telling the action where each entry stands.
bool everyEntryPass(const platform::ListBox& list, const PlacedEntryAction& action);

// Directory, separator, name, joined as they are: nothing tested, nothing changed. At the
// root this gives "//name", which the file services take as "/name".
Text joinPath(const Text& directory, const Text& name);

}  // namespace commands
