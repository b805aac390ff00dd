#include "platform/toolkit/Application.h"

#include <QApplication>
#include <QIcon>

#include "platform/toolkit/Window.h"

namespace platform {
namespace {

int argumentCount = 1;
char* arguments[2] = {nullptr, nullptr};

}  // namespace

Application::Application(const char* programName) {
  static std::string name;
  name = programName;
  arguments[0] = name.data();
  app_ = std::make_unique<QApplication>(argumentCount, arguments);
  QApplication::setApplicationName(QStringLiteral("Tarnwick"));
  QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
  QApplication::setWindowIcon(iconFrom(kProgramIcon));
}

Application::~Application() = default;

int Application::run() {
  return QApplication::exec();
}

void endProgram() {
  QApplication::closeAllWindows();
  QApplication::exit(0);
}

}  // namespace platform
