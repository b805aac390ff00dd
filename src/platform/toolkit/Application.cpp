#include "platform/toolkit/Application.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Processors.h"
#include "platform/ShownName.h"
#include "platform/toolkit/ProgramIcon.h"
#include "platform/toolkit/Window.h"
#include "platform/toolkit/windowsystem/WaylandTeardown.h"
#include "platform/toolkit/windowsystem/WindowManagerHints.h"

namespace platform {
namespace {

constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: tarnwick [QT-OPTION]...\n"
    "A small desktop file manager: copy, move, rename and delete the files chosen\n"
    "in its window. It opens on the working directory and takes no file or\n"
    "directory arguments.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Qt's standard options are taken as by every Qt program, among them:\n"
    "  -platform NAME    the window system plugin: xcb, wayland, offscreen, ...\n"
    "  -display DISPLAY  the X display to open\n"
    "  -style STYLE      the widget style: Fusion, Windows, ...\n"
    "  -reverse          lay the windows out from right to left\n"
    "\n"
    "Exit status: 0 when all went well, 2 for a command line it cannot take.\n";

constexpr const char* kVersion =
    "tarnwick " TARNWICK_VERSION
    "\n"
    "Copyright (C) 2026 The Tarnwick developers.\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Writes an answer to standard output as GNU programs do: a failed write (a closed pipe, a
// full disk) is an error of its own and ends the program with status 1.
int answer(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tarnwick: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// The argument shows as names do, so an escape sequence in it never reaches the terminal.
int refuse(const char* what, const char* argument) {
  std::fprintf(stderr, "tarnwick: %s '%s'\nTry 'tarnwick --help' for more information.\n", what,
               shownName(argument).c_str());
  return kUsageError;
}

// --help and --version are answered before the toolkit starts, so that they work without a
// display, wherever they stand on the line.
std::optional<int> answerQuestions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--help") return answer(kUsage);
    if (argument == "--version") return answer(kVersion);
  }
  return std::nullopt;
}

// Qt's own options, as Qt takes them with one dash or two; those that take a value take the
// next argument, or the text after an equals sign.
constexpr std::string_view kQtOptionsWithValue =
    " platform platformpluginpath platformtheme plugin qwindowgeometry qwindowicon qwindowtitle"
    " session display geometry title icon name style stylesheet qmljsdebugger dialogs fontengine ";
constexpr std::string_view kQtFlags = " reverse widgetcount nograb dograb sync testability ";

bool among(std::string_view names, std::string_view name) {
  return !name.empty() && name.find(' ') == std::string_view::npos &&
         names.find(" " + std::string(name) + " ") != std::string_view::npos;
}

// Refuses, before the toolkit starts and so also without a display, what cannot be one of
// Qt's options or their values. What passes is parsed by Qt, and its leftovers refused after.
std::optional<int> refuseWhatQtCannotTake(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") {
      if (i + 1 < argc) return refuse("unexpected argument", argv[i + 1]);
      return std::nullopt;
    }
    if (argument.size() < 2 || argument.front() != '-')
      return refuse("unexpected argument", argv[i]);
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (among(kQtOptionsWithValue, name)) {
      if (equals == std::string_view::npos) ++i;
    } else if (!among(kQtFlags, name) || equals != std::string_view::npos) {
      return refuse("unrecognized option", argv[i]);
    }
  }
  return std::nullopt;
}

// What the toolkit left over. "--" ends the options; every argument after it, like every
// argument that is not an option, is refused, since the program takes none.
std::optional<int> refuseLeftovers(int argc, char** argv) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument.size() > 1 && argument.front() == '-')
      return refuse("unrecognized option", argv[i]);
    return refuse("unexpected argument", argv[i]);
  }
  return std::nullopt;
}

}  // namespace

Application::Application(int& argc, char** argv) {
  finished_ = answerQuestions(argc, argv);
  if (!finished_) finished_ = refuseWhatQtCannotTake(argc, argv);
  if (finished_) return;
  app_ = std::make_unique<QApplication>(argc, argv);
  finished_ = refuseLeftovers(argc, argv);
  if (finished_) return;
  QApplication::setApplicationName(QStringLiteral("Tarnwick"));
  QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
  // The first text the window lays out needs the font database, whose making (reading the
  // font configuration and listing every installed font) is the largest single cost of the
  // start. It is thread-safe, so where a second processor can take it, it is made there
  // while the window thread goes on to build the window and waits for the accessibility
  // bus. On one processor the two would only take turns, and the thread cost its switches.
  if (besideThisThread()) fontLoader_ = std::jthread([] { QFontDatabase::families(); });
  QApplication::setWindowIcon(programIcon());
  // Answered while the program sets up, for the title bars it draws itself.
  askFrameOfANewWindow();
}

Application::~Application() {
  if (fontLoader_.joinable()) fontLoader_.join();
  if (app_) completeWaylandReads();
}

int Application::run() {
  return QApplication::exec();
}

void endProgram() {
  QApplication::closeAllWindows();
  QApplication::exit(0);
}

}  // namespace platform
