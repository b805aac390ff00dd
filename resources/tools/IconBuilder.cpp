// Builds the installed icon files from the two hand-drawn pictures: the hicolor theme's PNGs
// (16 and 32 as drawn, the larger sizes scaled up from the 32 picture pixel for pixel) and a
// Windows icon holding both pictures in 16 colours.
//
//   tarnwick_icon_builder PICTURE16 PICTURE32 OUTDIR

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The standard 16-colour palette in its Windows order; an icon's colour index is its place here.
constexpr std::array<QRgb, 16> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr int kScaledSizes[] = {48, 64, 128, 256};

// A pixel is either transparent or one of the palette's colours.
std::optional<int> paletteIndex(QRgb pixel) {
  if (qAlpha(pixel) == 0) return std::nullopt;
  if (qAlpha(pixel) != 255) throw std::runtime_error("pixel neither opaque nor transparent");
  for (std::size_t index = 0; index < kPalette.size(); ++index)
    if ((pixel & 0xFFFFFF) == kPalette[index]) return static_cast<int>(index);
  throw std::runtime_error("colour outside the 16-colour palette");
}

QImage loadPicture(const QString& path, int size) {
  QImage picture(path);
  if (picture.isNull()) throw std::runtime_error("cannot read " + path.toStdString());
  if (picture.width() != size || picture.height() != size)
    throw std::runtime_error(path.toStdString() + " is not " + std::to_string(size) + " pixels");
  picture = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) paletteIndex(picture.pixel(x, y));
  return picture;
}

// Nearest neighbour: each target pixel takes the source pixel it falls on, so edges stay crisp.
QImage scaledUp(const QImage& picture, int size) {
  QImage scaled(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      scaled.setPixel(x, y, picture.pixel(x * picture.width() / size, y * picture.height() / size));
  return scaled;
}

void appendLE16(QByteArray& out, quint16 value) {
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void appendLE32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// One icon image as Windows reads it: an info header with the height doubled for the two
// masks, the palette, the 4-bit colour bitmap, then the 1-bit transparency mask, both
// bottom-up with rows padded to four bytes.
QByteArray iconImage(const QImage& picture) {
  const int size = picture.width();
  const int colourRow = (size * 4 + 31) / 32 * 4;
  const int maskRow = (size + 31) / 32 * 4;
  QByteArray out;
  appendLE32(out, 40);
  appendLE32(out, size);
  appendLE32(out, size * 2);
  appendLE16(out, 1);
  appendLE16(out, 4);
  appendLE32(out, 0);
  appendLE32(out, (colourRow + maskRow) * size);
  appendLE32(out, 0);
  appendLE32(out, 0);
  appendLE32(out, kPalette.size());
  appendLE32(out, 0);
  for (QRgb colour : kPalette) {
    out.append(static_cast<char>(qBlue(colour)));
    out.append(static_cast<char>(qGreen(colour)));
    out.append(static_cast<char>(qRed(colour)));
    out.append('\0');
  }
  for (int y = size - 1; y >= 0; --y) {
    QByteArray row(colourRow, '\0');
    for (int x = 0; x < size; ++x) {
      const int index = paletteIndex(picture.pixel(x, y)).value_or(0);
      row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
    }
    out.append(row);
  }
  for (int y = size - 1; y >= 0; --y) {
    QByteArray row(maskRow, '\0');
    for (int x = 0; x < size; ++x)
      if (!paletteIndex(picture.pixel(x, y)))
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    out.append(row);
  }
  return out;
}

QByteArray iconFile(const std::vector<QImage>& pictures) {
  QByteArray out;
  appendLE16(out, 0);
  appendLE16(out, 1);
  appendLE16(out, static_cast<quint16>(pictures.size()));
  std::vector<QByteArray> images;
  for (const QImage& picture : pictures) images.push_back(iconImage(picture));
  quint32 offset = 6 + 16 * static_cast<quint32>(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    out.append(static_cast<char>(pictures[i].width()));
    out.append(static_cast<char>(pictures[i].height()));
    out.append(static_cast<char>(kPalette.size()));
    out.append('\0');
    appendLE16(out, 1);
    appendLE16(out, 4);
    appendLE32(out, static_cast<quint32>(images[i].size()));
    appendLE32(out, offset);
    offset += static_cast<quint32>(images[i].size());
  }
  for (const QByteArray& image : images) out.append(image);
  return out;
}

void writeThemePng(const QImage& picture, const QString& outDir) {
  const int size = picture.width();
  const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(outDir).arg(size);
  if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
  const QString path = dir + QStringLiteral("/tarnwick.png");
  if (!picture.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
}

void writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PICTURE16 PICTURE32 OUTDIR\n", argv[0]);
    return 2;
  }
  try {
    const QImage small = loadPicture(QString::fromLocal8Bit(argv[1]), 16);
    const QImage large = loadPicture(QString::fromLocal8Bit(argv[2]), 32);
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    writeThemePng(small, outDir);
    writeThemePng(large, outDir);
    for (int size : kScaledSizes) writeThemePng(scaledUp(large, size), outDir);
    writeFile(outDir + QStringLiteral("/tarnwick.ico"), iconFile({small, large}));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
