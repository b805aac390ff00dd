/*
 * Finds each designed control by its Qt object name and compares the live widget with the design;
 * caption and default flags are checked only on push buttons.
 */
#include "support/ControlDesign.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

namespace testing_support {

void expectControlsAsDesigned(const platform::Window& window,
                              std::span<const ControlDesign> designs) {
  for (const ControlDesign& design : designs) {
    SCOPED_TRACE(design.name);
    auto* widget = window.widget()->findChild<QWidget*>(QString::fromLatin1(design.name));
    ASSERT_NE(widget, nullptr);
    // Integer division drops any remainder: 1215 twips give 81 pixels, and so do 1220.
    EXPECT_EQ(widget->geometry(),
              QRect(design.left / 15, design.top / 15, design.width / 15, design.height / 15));
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), QString::fromLatin1(design.text));
      EXPECT_FALSE(button->autoDefault());
      EXPECT_FALSE(button->isDefault());
    }
  }
}

}  // namespace testing_support
