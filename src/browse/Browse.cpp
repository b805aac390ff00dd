#include "browse/Browse.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "platform/ErrorTrap.h"

namespace browse {

void mainDir1Change(app::Program& program) {
  app::FrmMain& main = program.main();
  main.File1.setPath(main.Dir1.path());
}

void mainDrive1Change(app::Program& program) {
  platform::withErrorTrap([&] {
    app::FrmMain& main = program.main();
    // The set runs the directory change handler before it returns.
    main.Dir1.setPath(main.Drive1.currentDrive());
    // Read back from the directory list: never the drive's text itself.
    main.File1.setPath(main.Dir1.path());
  });
}

}  // namespace browse
