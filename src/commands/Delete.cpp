#include "commands/Delete.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "commands/SelectionPass.h"
#include "platform/ErrorTrap.h"
#include "platform/toolkit/Dialogs.h"

namespace commands {

void mainBtnDeleteClick(app::Program& program) {
  platform::withErrorTrap([&] {
    app::FrmMain& main = program.main();
    platform::Services& services = program.services();
    if (!guardPasses(main)) return;

    const int answer =
        services.dialogs.messageBox("Please confirm that you desire to delete the selected files?",
                                    platform::kButtonsYesNo, "Delete The Selected Files");
    if (answer == platform::kAnswerNo) return;

    const platform::DirectoryHold listedDirectory = services.files.holdDirectories();
    selectionPass(main.File1, [&](const Text& fileName) {
      services.files.deleteFile(joinPath(main.Dir1.path(), fileName));
      return PassStep::Continue;
    });
    main.File1.refresh();
  });
}

}  // namespace commands
