#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The Motif window-manager hints, as window managers read them.
struct MotifHints {
  std::uint32_t flags;
  std::uint32_t functions;
  std::uint32_t decorations;
  std::int32_t inputMode;
  std::uint32_t status;
};
constexpr std::uint32_t kHintFunctions = 1 << 0;
constexpr std::uint32_t kHintDecorations = 1 << 1;
constexpr std::uint32_t kFunctionMove = 1 << 2;
constexpr std::uint32_t kDecorationBorder = 1 << 1;
constexpr std::uint32_t kDecorationTitle = 1 << 3;

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(strlen(name)), name),
      nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

// The window that the window property names, or none where it names none or the window is
// gone.
xcb_window_t windowNamedBy(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  // The error of a window that is gone is taken here, not left for Qt to warn of.
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), &error);
  std::free(error);
  xcb_window_t named = XCB_WINDOW_NONE;
  if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
      xcb_get_property_value_length(reply) >= 4)
    named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  std::free(reply);
  return named;
}

void askForMotifHints(QWidget& window, std::uint32_t decorations) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const MotifHints hints{kHintFunctions | kHintDecorations, kFunctionMove, decorations, 0, 0};
  const xcb_atom_t motif = atom(connection, "_MOTIF_WM_HINTS");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motif, motif, 32,
                      sizeof hints / sizeof(std::uint32_t), &hints);
  xcb_flush(connection);
}

// Where the window lies on its screen, as the X server has it.
QPoint placeOnScreen(xcb_connection_t* connection, xcb_window_t window) {
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (!tree) return {};
  xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, tree->root, 0, 0), nullptr);
  const QPoint found = place ? QPoint(place->dst_x, place->dst_y) : QPoint();
  std::free(place);
  std::free(tree);
  return found;
}

// Qt takes a window's place from the X server whenever the window is moved or resized,
// asking where it lies at that moment. A dialog that Qt fits and places as it shows it is
// moved so just before it is mapped, and where the window manager frames it with no
// decorations, Qt may ask while the frame still waits at the corner: it is left sure that
// the window lies there, and the window manager, having put it where it was asked, says no
// more. Once the window is on the screen, this asks again and, where Qt has it wrong, asks
// for the place it has, which the window manager answers with that place.
class PlaceCheck : public QObject {
 public:
  explicit PlaceCheck(QWindow& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto& window = *static_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !window.isExposed()) return false;
    window.removeEventFilter(this);
    deleteLater();
    const QPoint place = placeOnScreen(x11Connection(), static_cast<xcb_window_t>(window.winId())) /
                         window.devicePixelRatio();
    if (place != window.position()) window.setPosition(place);
    return false;
  }
};

}  // namespace

bool windowManagerRuns() {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return false;
  const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
  for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
       screen.rem > 0; xcb_screen_next(&screen)) {
    const xcb_window_t named = windowNamedBy(connection, screen.data->root, check);
    if (named != XCB_WINDOW_NONE && windowNamedBy(connection, named, check) == named) return true;
  }
  return false;
}

void askForCaptionOnly(QWidget& window) {
  askForMotifHints(window, kDecorationBorder | kDecorationTitle);
}

void askForNoDecorations(QWidget& window) {
  askForMotifHints(window, 0);
  if (x11Connection() && window.windowHandle()) new PlaceCheck(*window.windowHandle());
}

void askToSkipTaskBar(QWidget& window) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Qt adds its own states to these when it maps the window, keeping what it finds.
  const std::vector<xcb_atom_t> states = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                          atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, atom(connection, "_NET_WM_STATE"),
                      XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(states.size()), states.data());
  xcb_flush(connection);
}

}  // namespace platform
