#include "commands/Rename.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "commands/SelectionPass.h"
#include "platform/ErrorTrap.h"

namespace commands {

void mainBtnRenameClick(app::Program& program) {
  platform::withErrorTrap([&] {
    app::FrmMain& main = program.main();
    platform::Services& services = program.services();
    if (!guardPasses(main)) return;

    const bool completed = selectionPass(main.File1, [&](const Text& oldName) {
      // The answer is taken as typed: blanks, separators and a taken name included.
      const Text newName = services.dialogs.inputBox("Please enter the new name for " + oldName,
                                                     "Re-Name File To", oldName);
      if (newName.empty()) return PassStep::EndCommand;
      const Text oldPath = joinPath(main.Dir1.path(), oldName);
      const Text newPath = joinPath(main.Dir1.path(), newName);
      services.files.renameFile(oldPath, newPath);
      return PassStep::Continue;
    });
    if (completed) main.File1.refresh();
  });
}

}  // namespace commands
