#include "commands/SelectionPass.h"

#include "app/FrmMain.h"

namespace commands {
namespace {

constexpr char kDirectorySeparator = '/';

template <typename List, typename Included, typename Action>
bool walk(const List& list, Included included, const Action& action) {
  const int count = list.entryCount();
  for (int index = 0; index < count; ++index) {
    if (!included(index)) continue;
    if (action(list.entryText(index), PassPlace{index + 1, count}) == PassStep::EndCommand)
      return false;
  }
  return true;
}

}  // namespace

bool guardPasses(const app::FrmMain& main) {
  return !main.File1.currentFileName().empty();
}

bool selectionPass(const platform::FileList& list, const EntryAction& action) {
  return walk(
      list, [&list](int index) { return list.selected(index); },
      [&action](const Text& fileName, PassPlace) { return action(fileName); });
}

bool everyEntryPass(const platform::ListBox& list, const EntryAction& action) {
  return everyEntryPass(list,
                        [&action](const Text& fileName, PassPlace) { return action(fileName); });
}

bool everyEntryPass(const platform::ListBox& list, const PlacedEntryAction& action) {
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
