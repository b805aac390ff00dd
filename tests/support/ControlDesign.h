#pragma once

#include <span>

#include "platform/toolkit/Window.h"

namespace testing_support {

// One control as designed: its name, its caption, and its rectangle in twips.
struct ControlDesign {
  const char* name;
  const char* text;
  int left, top, width, height;
};

// Checks each control of the window against its design: place and size (15 twips to the
// pixel), caption, and, for buttons, that neither is a default button.
void expectControlsAsDesigned(const platform::Window& window,
                              std::span<const ControlDesign> designs);

}  // namespace testing_support
