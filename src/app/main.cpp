#include "app/Program.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Drives.h"
#include "platform/PosixFileServices.h"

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
