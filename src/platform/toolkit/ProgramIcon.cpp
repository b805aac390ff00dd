#include "platform/toolkit/ProgramIcon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>

namespace platform {
namespace {

#include "tarnwick-16.xpm"
#include "tarnwick-32.xpm"

// As the theme's larger pictures are made: each pixel taken from the one it covers. Row by
// row, as the start draws it: a call per pixel took half the icon's time.
QImage scaledUp(const QImage& picture, int size) {
  QImage scaled(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y) {
    const auto* from =
        reinterpret_cast<const QRgb*>(picture.constScanLine(y * picture.height() / size));
    auto* to = reinterpret_cast<QRgb*>(scaled.scanLine(y));
    for (int x = 0; x < size; ++x) to[x] = from[x * picture.width() / size];
  }
  return scaled;
}

QIcon drawnIcon() {
  // In the format scaledUp reads.
  const QImage large = QImage(tarnwick_32).convertToFormat(QImage::Format_ARGB32);
  QIcon icon;
  icon.addPixmap(QPixmap(tarnwick_16));
  icon.addPixmap(QPixmap::fromImage(large));
  for (const int size : {48, 64}) icon.addPixmap(QPixmap::fromImage(scaledUp(large, size)));
  return icon;
}

// The icon as drawn once for the application, and gone with it with its pixmaps.
class DrawnIcon : public QObject {
 public:
  explicit DrawnIcon(QObject* application) : QObject(application) {}
  const QIcon icon = drawnIcon();
};

}  // namespace

QIcon programIcon() {
  // The application and its main window both take the icon as they start: it is drawn once.
  static QPointer<DrawnIcon> drawn;
  if (!drawn) drawn = new DrawnIcon(QCoreApplication::instance());
  return drawn->icon;
}

}  // namespace platform
