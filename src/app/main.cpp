#include "app/Program.h"
#include "platform/toolkit/Application.h"
#include "platform/toolkit/Dialogs.h"
#include "platform/files/Drives.h"
#include "platform/files/PosixFileServices.h"

int main(int /*argc*/, char** argv) {
  platform::Application application(argv[0]);
  platform::QtDialogs dialogs;
  platform::PosixFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, platform::endProgram};
  app::Program program(services);
  program.start();
  return application.run();
}
