#include "commands/SelectionPass.h"

#include "app/FrmMain.h"

namespace commands {
namespace {

constexpr char kDirectorySeparator = '/';

template <typename List, typename Included>
bool walk(const List& list, Included included, const EntryAction& action) {
  const int lastIndex = list.entryCount() - 1;
  for (int index = 0; index <= lastIndex; ++index) {
    if (!included(index)) continue;
    if (action(list.entryText(index)) == PassStep::EndCommand) return false;
  }
  return true;
}

}  // namespace

bool guardPasses(const app::FrmMain& main) {
  return !main.File1.currentFileName().empty();
}

bool selectionPass(const platform::FileList& list, const EntryAction& action) {
  return walk(
      list, [&list](int index) { return list.selected(index); }, action);
}

bool everyEntryPass(const platform::ListBox& list, const EntryAction& action) {
  return walk(
      list, [](int) { return true; }, action);
}

Text joinPath(const Text& directory, const Text& name) {
  Text path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).push_back(kDirectorySeparator);
  path.append(name);
  return path;
}

}  // namespace commands
