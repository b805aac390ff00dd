/*
 * Starts the directory read, then the toolkit, the services and the Program on top of them, and
 * returns the event loop's status.
 */
#include "app/Program.h"
#include "platform/files/Drives.h"
#include "platform/files/OffThreadFileServices.h"
#include "platform/toolkit/Application.h"
#include "platform/toolkit/Dialogs.h"

int main(int argc, char** argv) {
  app::Program::readStartDirectoryAhead();
  platform::Application application(argc, argv);
  if (const auto status = application.finished()) return *status;
  platform::QtDialogs dialogs;
  platform::OffThreadFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, platform::endProgram};
  // Declared last, so it is destroyed before the services it refers to.
  app::Program program(services);
  program.start();
  return application.run();
}
