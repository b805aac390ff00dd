#pragma once

namespace app {
class Program;
}

namespace commands {

// Deletes every selected file of the main window's list after one Yes/No question.
void mainBtnDeleteClick(app::Program& program);

}  // namespace commands
