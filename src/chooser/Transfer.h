#pragma once

namespace app {
class Program;
}

namespace chooser {

// OK: copies, or moves, every pending file from the main window's directory into the
// chooser's, then refreshes the main file list and closes the chooser. The first failure
// ends it quietly and leaves the chooser open as it was.
void navigateBtnOkClick(app::Program& program);

}  // namespace chooser
