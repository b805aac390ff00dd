#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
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
constexpr std::uint32_t kFunctionMinimise = 1 << 3;
constexpr std::uint32_t kFunctionClose = 1 << 5;
constexpr std::uint32_t kDecorationBorder = 1 << 1;
constexpr std::uint32_t kDecorationTitle = 1 << 3;
constexpr std::uint32_t kDecorationMenu = 1 << 4;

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

void askForMotifHints(QWidget& window, std::uint32_t functions, std::uint32_t decorations) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const MotifHints hints{kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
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
// asking where it lies at that moment. Where the window manager frames a window with no
// decorations, Qt may ask while the frame still waits at the corner, or KWin may map the
// frame there first and move it after: Qt is left sure that the window lies at the corner,
// or the window manager leaves it there. This takes the place the window has as it is
// shown, which the program gave it, and once the window is on the screen, and again a
// moment later, looks where the X server has it and, where that is elsewhere, moves it back.
class PlaceKeeper : public QObject {
 public:
  explicit PlaceKeeper(QWindow& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) place_ = window_.position();
    if (event->type() != QEvent::Expose || !window_.isExposed()) return false;
    window_.removeEventFilter(this);
    putBack();
    QTimer::singleShot(kSecondLook, this, [this] {
      putBack();
      deleteLater();
    });
    return false;
  }

 private:
  static constexpr std::chrono::milliseconds kSecondLook{400};

  void putBack() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window_.winId());
    const QPoint wanted = place_ * window_.devicePixelRatio();
    if (placeOnScreen(connection, id) == wanted && window_.position() == place_) return;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(wanted.x()),
                                    static_cast<std::uint32_t>(wanted.y())};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
  }

  QWindow& window_;
  QPoint place_ = window_.position();
};

// The name the window manager gives its check window.
QByteArray windowManagerName() {
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms || atoms->nb_screens < 1) return {};
  const xcb_window_t check = checkWindowNamedBy(atoms, atoms->screens[0]->root);
  if (check == XCB_WINDOW_NONE) return {};
  xcb_ewmh_get_utf8_strings_reply_t name{};
  xcb_generic_error_t* error = nullptr;
  if (!xcb_ewmh_get_wm_name_reply(atoms, xcb_ewmh_get_wm_name(atoms, check), &name, &error)) {
    std::free(error);
    return {};
  }
  QByteArray found(name.strings, static_cast<qsizetype>(name.strings_len));
  xcb_ewmh_get_utf8_strings_reply_wipe(&name);
  return found;
}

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

bool windowManagerIsOpenbox() {
  return windowManagerName().trimmed().compare("openbox", Qt::CaseInsensitive) == 0;
}

void askForCaptionOnly(QWidget& window, bool mayClose) {
  askForMotifHints(window, kFunctionMove | (mayClose ? kFunctionClose : 0),
                   kDecorationBorder | kDecorationTitle | (mayClose ? kDecorationMenu : 0));
}

void askForNoDecorations(QWidget& window, bool mayMinimiseAndClose) {
  askForMotifHints(
      window, kFunctionMove | (mayMinimiseAndClose ? kFunctionMinimise | kFunctionClose : 0), 0);
  if (x11Connection() && window.windowHandle()) new PlaceKeeper(*window.windowHandle());
}

namespace {

// A window never mapped, whose frame the window manager has been asked to tell.
xcb_window_t framedProbe = XCB_WINDOW_NONE;

int titleHeightOf(xcb_ewmh_connection_t* atoms, xcb_window_t id) {
  xcb_ewmh_get_extents_reply_t extents{};
  xcb_generic_error_t* error = nullptr;
  if (!xcb_ewmh_get_frame_extents_reply(atoms, xcb_ewmh_get_frame_extents(atoms, id), &extents,
                                        &error)) {
    std::free(error);
    return 0;
  }
  // The top of the frame holds the title bar over a border as wide as the bottom one.
  const auto title = static_cast<int>(extents.top) - static_cast<int>(extents.bottom);
  return title > 0 ? title : 0;
}

}  // namespace

int windowManagersTitleHeight(const QWidget& window) {
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms || !window.windowHandle()) return 0;
  return titleHeightOf(atoms, static_cast<xcb_window_t>(window.winId()));
}

void askFrameOfANewWindow() {
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms || atoms->nb_screens < 1 || framedProbe != XCB_WINDOW_NONE) return;
  xcb_connection_t* connection = atoms->connection;
  const xcb_screen_t* screen = atoms->screens[0];
  framedProbe = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, framedProbe, screen->root, 0, 0, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_ewmh_request_frame_extents(atoms, 0, framedProbe);
  xcb_flush(connection);
}

int windowManagersNewTitleHeight() {
  xcb_ewmh_connection_t* atoms = windowManagerAtoms();
  if (!atoms || framedProbe == XCB_WINDOW_NONE) return 0;
  return titleHeightOf(atoms, framedProbe);
}

void sendRequestsNow() {
  if (xcb_connection_t* connection = x11Connection()) xcb_flush(connection);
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
