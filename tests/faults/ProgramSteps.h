#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <vector>

#include "support/ChooserSession.h"

namespace faults {

using testing_support::TestProgram;

// Shows the directory in the main window and selects the named entries, the first current.
inline void showAndSelect(TestProgram& test, const Text& directory,
                          const std::vector<Text>& names) {
  test.openDirectory(directory);
  std::vector<int> indexes;
  for (const Text& name : names)
    for (int index = 0; index < test.main().File1.entryCount(); ++index)
      if (test.main().File1.entryText(index) == name) indexes.push_back(index);
  ASSERT_EQ(indexes.size(), names.size()) << "not every name is listed";
  test.select(indexes);
}

inline void clickMain(TestProgram& test, const char* button) {
  QWidget* widget = testing_support::controlOf(test.main().window, button);
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

// What a copy or move through the chooser left behind in the program.
struct TransferEnd {
  bool chooserShown = false;
  bool chooserStillOpen = false;
  std::vector<Text> pendingAfter;
};

// Copy or Move from the main window, the destination picked in the shown chooser, then OK.
inline TransferEnd transferThroughChooser(TestProgram& test, const char* button,
                                          const Text& destination) {
  TransferEnd end;
  end.chooserShown =
      testing_support::clickWithChooserShown(test, button, [&](chooser::FrmNavigate& navigate) {
        navigate.Dir1.setPath(destination);
        QTest::mouseClick(testing_support::controlOf(navigate.window, "btnOK"), Qt::LeftButton);
        end.chooserStillOpen = test.navigate() != nullptr;
        if (end.chooserStillOpen) end.pendingAfter = testing_support::pendingNames(navigate);
      });
  return end;
}

}  // namespace faults
