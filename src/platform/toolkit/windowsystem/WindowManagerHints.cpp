#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

// The window-manager atoms of the connection, interned once, all in one round trip.
xcb_ewmh_connection_t* windowManagerAtoms() {
  static xcb_ewmh_connection_t atoms{};
  static xcb_connection_t* internedFor = nullptr;
  xcb_connection_t* connection = x11Connection();
  if (!connection) return nullptr;
  if (internedFor != connection) {
    if (internedFor) xcb_ewmh_connection_wipe(&atoms);
    internedFor = nullptr;
    if (!xcb_ewmh_init_atoms_replies(&atoms, xcb_ewmh_init_atoms(connection, &atoms), nullptr))
      return nullptr;
    internedFor = connection;
  }
  return &atoms;
}

// The check window that a window names, or none where it names none or is gone.
xcb_window_t checkWindowNamedBy(xcb_ewmh_connection_t* atoms, xcb_window_t window) {
  // The error of a window that is gone is taken here, not left for Qt to warn of.
  xcb_generic_error_t* error = nullptr;
  xcb_window_t named = XCB_WINDOW_NONE;
  if (!xcb_ewmh_get_supporting_wm_check_reply(
          atoms, xcb_ewmh_get_supporting_wm_check(atoms, window), &named, &error))
    named = XCB_WINDOW_NONE;
  std::free(error);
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
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms) return false;
  for (int screen = 0; screen < atoms->nb_screens; ++screen) {
    const xcb_window_t named = checkWindowNamedBy(atoms, atoms->screens[screen]->root);
    if (named != XCB_WINDOW_NONE && checkWindowNamedBy(atoms, named) == named) return true;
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
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Qt adds its own states to these when it maps the window, keeping what it finds, so they
  // are appended rather than set as the whole state.
  const xcb_atom_t states[] = {atoms->_NET_WM_STATE_SKIP_TASKBAR, atoms->_NET_WM_STATE_SKIP_PAGER};
  xcb_change_property(atoms->connection, XCB_PROP_MODE_APPEND, id, atoms->_NET_WM_STATE,
                      XCB_ATOM_ATOM, 32, std::size(states), states);
  xcb_flush(atoms->connection);
}

}  // namespace platform
