// Moves (or copies) every file of a directory into another through the chooser's own
// transfer, headless, and writes a byte to the given descriptor just before the transfer
// starts, so that a test can kill it at a moment of its choosing.
//
//   tarnwick_move_child SRCDIR DSTDIR READY_FD [move|copy]

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/FrmNavigate.h"
#include "chooser/Transfer.h"
#include "platform/files/Drives.h"
#include "platform/files/PosixFileServices.h"
#include "platform/toolkit/Dialogs.h"

namespace {

// A move asks nothing; any question is a fault of its own.
class NoDialogs : public platform::Dialogs {
 public:
  int messageBox(const platform::Text& prompt, int, const platform::Text&) override {
    std::fprintf(stderr, "unexpected question: %s\n", prompt.c_str());
    std::_Exit(3);
  }
  platform::Text inputBox(const platform::Text& prompt, const platform::Text&,
                          const platform::Text&) override {
    std::fprintf(stderr, "unexpected prompt: %s\n", prompt.c_str());
    std::_Exit(3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool copy = argc == 5 && std::string(argv[4]) == "copy";
  if (argc != 4 && !(argc == 5 && (copy || std::string(argv[4]) == "move"))) {
    std::fprintf(stderr, "usage: tarnwick_move_child SRCDIR DSTDIR READY_FD [move|copy]\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  NoDialogs dialogs;
  platform::PosixFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, [] {
                              }};
  app::Program program(services);
  program.start();

  app::FrmMain& main = program.main();
  main.Dir1.setPath(argv[1]);
  chooser::FrmNavigate& navigate = program.loadNavigate();
  navigate.window.setCaption(copy ? chooser::kCopyCaption : chooser::kMoveCaption);
  for (int index = 0; index < main.File1.entryCount(); ++index)
    navigate.List1.addEntry(main.File1.entryText(index));
  navigate.Dir1.setPath(argv[2]);

  const int ready = std::atoi(argv[3]);
  if (::write(ready, "R", 1) != 1) return 4;
  ::close(ready);
  chooser::navigateBtnOkClick(program);
  return program.navigate() ? 1 : 0;
}
