#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>
#include <vector>

#include "support/TestProgram.h"

namespace command_cases {

using platform::Text;
using testing_support::TestProgram;

// Every file below the test's directory, by its path relative to it, with its content.
inline std::map<Text, std::string> filesOnDisk(const TestProgram& test) {
  std::map<Text, std::string> files;
  const std::filesystem::path root(test.dir.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (!entry.is_directory())
      files[entry.path().lexically_relative(root).string()] =
          testing_support::readFile(entry.path().string());
  return files;
}

// What the main file list shows: its names and selected flags, in list order.
struct ListState {
  std::vector<Text> names;
  std::vector<bool> selected;
  bool operator==(const ListState&) const = default;
};

inline ListState listState(TestProgram& test) {
  ListState state;
  const platform::FileList& list = test.main().File1;
  for (int i = 0; i < list.entryCount(); ++i) {
    state.names.push_back(list.entryText(i));
    state.selected.push_back(list.selected(i));
  }
  return state;
}

// Lists the files, then selects the given entries; the first one given becomes current,
// else the entry at `current` when that is not negative.
inline void listAndSelect(TestProgram& test, const std::vector<Text>& files,
                          const std::vector<Text>& directories, const std::vector<int>& selected,
                          int current) {
  for (const Text& directory : directories) test.dir.createDir(directory);
  test.dir.createFiles(files);
  test.main().File1.refresh();
  test.select(selected);
  if (selected.empty() && current >= 0) test.main().File1.setCurrent(current);
}

// A file that turns up on the disk after the list was read: only a refresh shows it.
inline constexpr const char* kLateFile = "late-arrival";

inline void addLateFile(TestProgram& test) {
  test.dir.createFile(kLateFile, "late");
}

inline bool listShowsLateFile(TestProgram& test) {
  const platform::FileList& list = test.main().File1;
  for (int i = 0; i < list.entryCount(); ++i)
    if (list.entryText(i) == kLateFile) return true;
  return false;
}

inline void click(TestProgram& test, const char* button) {
  auto* widget = test.main().window.widget()->findChild<QPushButton*>(QString::fromLatin1(button));
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

inline Text contentOf(const Text& name) {
  return "content of " + name;
}

}  // namespace command_cases
