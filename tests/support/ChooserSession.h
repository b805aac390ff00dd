#pragma once

#include <functional>

#include "support/TestProgram.h"

class QWidget;

namespace testing_support {

// A control of a window by its design name, or null.
QWidget* controlOf(const platform::Window& window, const char* name);

// Clicks a main-window button whose handler shows the chooser modally. Once the chooser's
// modal show is running, the step looks at it and acts in it as the user would; the chooser
// is then closed if the step left it open, so the click always returns. Returns whether the
// chooser was shown at all.
bool clickWithChooserShown(TestProgram& test, const char* buttonName,
                           const std::function<void(chooser::FrmNavigate&)>& whileShown);

// The entries of the chooser's pending list, in order.
std::vector<Text> pendingNames(const chooser::FrmNavigate& navigate);

// The entries of the main window's file list, in order.
std::vector<Text> mainFileNames(TestProgram& test);

}  // namespace testing_support
