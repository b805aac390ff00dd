#pragma once

namespace app {
class Program;
}

namespace browse {

// Keeps the main window's file list on the directory its directory list shows.
void mainDir1Change(app::Program& program);

// Moves the main window's directory list to the picked drive, and the file list after it.
void mainDrive1Change(app::Program& program);

}  // namespace browse
