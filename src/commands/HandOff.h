#pragma once

namespace app {
class Program;
}

namespace commands {

// Copy and Move: hand the selected names to a fresh chooser under the mode's caption and
// wait in its modal show until it is closed.
void mainBtnCopyClick(app::Program& program);
void mainBtnMoveClick(app::Program& program);

}  // namespace commands
