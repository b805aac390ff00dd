#include "app/Program.h"
#include "platform/files/Drives.h"
#include "platform/files/PosixFileServices.h"
#include "platform/toolkit/Application.h"
#include "platform/toolkit/Dialogs.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  if (const auto status = application.finished()) return *status;
  platform::QtDialogs dialogs;
  platform::PosixFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, platform::endProgram};
  app::Program program(services);
  program.start();
  return application.run();
}
