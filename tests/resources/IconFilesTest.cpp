/*
 * Checks the icon files against the XPM drawings they are expected to match. The 16 and 32 pixel
 * drawings are first tested for themselves: palette, outline, shading and drawer handles. They
 * then serve as the reference for the theme PNGs, whose expected pixels are computed from a
 * drawing, and for the ICO file, which is read once as raw header bytes and once through Qt's
 * decoder. Pictures are converted to ARGB32 before comparison, so a pixel can be compared as one
 * number.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>
#include <vector>

namespace {

// Both macros have to be defined by the build as string literals, because QStringLiteral accepts
// nothing else.
const QString kSourceDir = QStringLiteral(TARNWICK_ICON_SOURCE_DIR);
const QString kBuiltDir = QStringLiteral(TARNWICK_ICON_DIR);

// The alpha byte is part of each value, so a half-transparent black pixel does not equal kBlack.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kDarkGrey = 0xFF808080;
constexpr QRgb kLightGrey = 0xFFC0C0C0;
constexpr QRgb kWhite = 0xFFFFFFFF;

const QSet<QRgb> kPalette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// A file that cannot be read gives a null image of size 0 by 0, which the size assertions in the
// tests report.
QImage picture(const QString& path) {
  return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

QImage drawn(int size) {
  return picture(QStringLiteral("%1/tarnwick-%2.xpm").arg(kSourceDir).arg(size));
}

// arg() replaces both %2 marks at once: 48 gives hicolor/48x48.
QImage themePng(int size) {
  return picture(QStringLiteral("%1/hicolor/%2x%2/apps/tarnwick.png").arg(kBuiltDir).arg(size));
}

bool transparent(const QImage& image, int x, int y) {
  return qAlpha(image.pixel(x, y)) == 0;
}

// The bounds come first so that pixel() is not asked for a position beyond the image.
bool outside(const QImage& image, int x, int y) {
  return x < 0 || y < 0 || x >= image.width() || y >= image.height() || transparent(image, x, y);
}

// The line is a row number when alongRow is set, otherwise a column number. Any other colour
// resets the run: two white pixels, a black one and three white ones give 3.
int longestRun(const QImage& image, QRgb colour, bool alongRow, int line) {
  int longest = 0, run = 0;
  const int length = alongRow ? image.width() : image.height();
  for (int i = 0; i < length; ++i) {
    const QRgb pixel = alongRow ? image.pixel(i, line) : image.pixel(line, i);
    run = pixel == colour ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The black shapes that do not touch the ground: the drawers' handles.
std::vector<QRect> innerBlackShapes(const QImage& image) {
  // Flood-fills each black shape from its first pixel in reading order, so the shapes come back
  // ordered by their topmost row.
  const int w = image.width(), h = image.height();
  std::vector<int> seen(w * h, 0);
  std::vector<QRect> shapes;
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (seen[y0 * w + x0] || image.pixel(x0, y0) != kBlack) continue;
      QRect bounds(x0, y0, 1, 1);
      bool touchesGround = false;
      std::vector<QPoint> pending = {{x0, y0}};
      // Pixels are marked when they are queued, not when they are taken out, so none is queued
      // twice.
      seen[y0 * w + x0] = 1;
      while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        bounds |= QRect(p, QSize(1, 1));
        // Diagonal neighbours count: a slanted outline is a staircase of corners.
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1),
                                  QPoint(1, 1), QPoint(1, -1), QPoint(-1, 1), QPoint(-1, -1)}) {
          const QPoint n = p + step;
          if (outside(image, n.x(), n.y())) {
            // The fill goes on after reaching the ground. Stopping here would leave part of the
            // outline unmarked, and the scan would start on it again as a new shape.
            touchesGround = true;
            continue;
          }
          if (seen[n.y() * w + n.x()] || image.pixel(n) != kBlack) continue;
          seen[n.y() * w + n.x()] = 1;
          pending.push_back(n);
        }
      }
      if (!touchesGround) shapes.push_back(bounds);
    }
  return shapes;
}

class DrawnIcon : public testing::TestWithParam<int> {};

TEST_P(DrawnIcon, IsACabinetOfPaletteColoursOnATransparentGround) {
  const QImage image = drawn(GetParam());
  ASSERT_EQ(image.size(), QSize(GetParam(), GetParam()));
  const int last = GetParam() - 1;
  for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
    EXPECT_TRUE(transparent(image, corner.x(), corner.y())) << corner.x() << "," << corner.y();
  int lightGrey = 0, white = 0, darkGrey = 0;
  for (int y = 0; y <= last; ++y)
    for (int x = 0; x <= last; ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      EXPECT_TRUE(kPalette.contains(pixel)) << x << "," << y << " " << std::hex << pixel;
      // The black outline closes the cabinet all round.
      const bool edge = outside(image, x - 1, y) || outside(image, x + 1, y) ||
                        outside(image, x, y - 1) || outside(image, x, y + 1);
      // Only the four direct neighbours count here, and a pixel on the image border has one
      // outside, so it must be black too.
      if (edge) {
        EXPECT_EQ(pixel, kBlack) << "outline at " << x << "," << y;
      }
      lightGrey += pixel == kLightGrey;
      white += pixel == kWhite;
      darkGrey += pixel == kDarkGrey;
    }
  EXPECT_GT(lightGrey, white);
  EXPECT_GT(lightGrey, darkGrey);
}

TEST_P(DrawnIcon, ShowsAWhiteTopADarkGreyRightSideAndAHandleOnEachDrawer) {
  const QImage image = drawn(GetParam());
  const int size = GetParam();
  bool whiteTop = false, darkRightSide = false;
  // At size 16 this looks in rows 0 to 3 for a run of at least 8 white pixels.
  for (int y = 0; y < size / 4; ++y) whiteTop |= longestRun(image, kWhite, true, y) >= size / 2;
  // The right third starts at column 10 for size 16 and at column 21 for size 32.
  for (int x = size * 2 / 3; x < size; ++x)
    darkRightSide |= longestRun(image, kDarkGrey, false, x) >= size / 2;
  EXPECT_TRUE(whiteTop);
  EXPECT_TRUE(darkRightSide);

  const std::vector<QRect> handles = innerBlackShapes(image);
  // Must stop the test on a mismatch, since both elements are indexed next.
  ASSERT_EQ(handles.size(), 2u);
  // Relies on the upper shape coming first. At size 16 the first handle ends by row 7 and the
  // second starts at row 9 or below.
  EXPECT_LT(handles[0].bottom(), size / 2);
  EXPECT_GT(handles[1].top(), size / 2);
  for (const QRect& handle : handles) {
    EXPECT_LE(handle.width(), size / 2);
    EXPECT_LT(handle.center().x(), size * 2 / 3) << "the handle stands on the front";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawnIcon, testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param); });

struct ThemeSize {
  int size;
  int drawnFrom;
};

class ThemeIcon : public testing::TestWithParam<ThemeSize> {};

// Each theme picture is a drawn picture, the larger ones scaled by repeating pixels only:
// every pixel is the drawn pixel it lies on, so no smoothed in-between colour appears.
TEST_P(ThemeIcon, IsTheDrawnPictureScaledPixelForPixel) {
  const QImage image = themePng(GetParam().size);
  const QImage source = drawn(GetParam().drawnFrom);
  ASSERT_EQ(image.size(), QSize(GetParam().size, GetParam().size));
  const int scale = GetParam().size;
  int differing = 0;
  for (int y = 0; y < scale; ++y)
    for (int x = 0; x < scale; ++x) {
      // Multiplying before dividing keeps the integer steps even. From 32 to 48, columns 0, 1, 2
      // and 3 read drawn columns 0, 0, 1 and 2, so every second drawn column is shown once and the
      // others twice.
      const QRgb expected = source.pixel(x * source.width() / scale, y * source.height() / scale);
      const QRgb actual = image.pixel(x, y);
      // The colour stored under a fully transparent pixel is not compared.
      const bool same = qAlpha(expected) == 0 ? qAlpha(actual) == 0 : actual == expected;
      // Counted instead of expected one by one, because a wrong 256 pixel picture could otherwise
      // print 65536 failures.
      differing += !same;
    }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThemeIcon,
                         testing::Values(ThemeSize{16, 16}, ThemeSize{32, 32}, ThemeSize{48, 32},
                                         ThemeSize{64, 32}, ThemeSize{128, 32}, ThemeSize{256, 32}),
                         [](const auto& info) { return std::to_string(info.param.size); });

TEST(WindowsIcon, HoldsBothDrawnPicturesIn16Colours) {
  QFile file(kBuiltDir + QStringLiteral("/tarnwick.ico"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The 6-byte header and two 16-byte entries make 38 bytes, which covers every raw read below.
  ASSERT_GE(bytes.size(), 6 + 2 * 16);
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  EXPECT_EQ(qFromLittleEndian<quint16>(data + 2), 1) << "icon, not cursor";
  ASSERT_EQ(qFromLittleEndian<quint16>(data + 4), 2);
  const int sizes[] = {16, 32};
  for (int i = 0; i < 2; ++i) {
    // The entries start at bytes 6 and 22.
    const uchar* entry = data + 6 + 16 * i;
    EXPECT_EQ(entry[0], sizes[i]);
    EXPECT_EQ(entry[1], sizes[i]);
    EXPECT_EQ(qFromLittleEndian<quint16>(entry + 6), 4) << "bits per pixel";
  }

  QImageReader reader(file.fileName());
  ASSERT_EQ(reader.imageCount(), 2) << reader.errorString().toStdString();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sizes[i]);
    // The pictures must be stored smallest first, as index i is matched with sizes[i].
    ASSERT_TRUE(reader.jumpToImage(i));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    const QImage source = drawn(sizes[i]);
    ASSERT_EQ(image.size(), source.size());
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb expected = source.pixel(x, y);
        if (qAlpha(expected) == 0)
          EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
        else
          EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
      }
  }
}

}  // namespace
