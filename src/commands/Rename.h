#pragma once

namespace app {
class Program;
}

namespace commands {

// Asks for a new name for every selected file of the main window's list, one at a time,
// and renames each file right after its answer.
void mainBtnRenameClick(app::Program& program);

}  // namespace commands
