#pragma once

namespace app {

class Program;

// About: shows the program's fixed message with a single OK button.
void mainBtnAboutClick(Program& program);

}  // namespace app
