#include "commands/HandOff.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/FrmNavigate.h"
#include "commands/SelectionPass.h"
#include "platform/ErrorTrap.h"

namespace commands {
namespace {

void handOff(app::Program& program, const Text& modeCaption) {
  platform::withErrorTrap([&] {
    app::FrmMain& main = program.main();
    if (!guardPasses(main)) return;
    chooser::FrmNavigate& navigate = program.loadNavigate();
    navigate.window.setCaption(modeCaption);
    selectionPass(main.File1, [&navigate](const Text& fileName) {
      navigate.List1.addEntry(fileName);
      return PassStep::Continue;
    });
    // Returns once the chooser is closed; it may be gone by then, so nothing after this.
    navigate.window.showModal();
  });
}

}  // namespace

void mainBtnCopyClick(app::Program& program) {
  handOff(program, chooser::kCopyCaption);
}

void mainBtnMoveClick(app::Program& program) {
  handOff(program, chooser::kMoveCaption);
}

}  // namespace commands
