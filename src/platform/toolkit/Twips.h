#pragma once

namespace platform {

// Window and control geometry is designed in twips; Qt's device-independent pixels already
// scale for high-density screens, so one pixel here is the 96-dpi pixel.
inline constexpr int kTwipsPerPixel = 15;

struct TwipsRect {
  int left;
  int top;
  int width;
  int height;
};

constexpr int twipsToPixels(int twips) {
  return twips / kTwipsPerPixel;
}

}  // namespace platform
