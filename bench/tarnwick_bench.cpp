// tarnwick-bench: runs the program's own code headless, one operation a run, so that a
// whole-process timing of it is the real thing minus the screen.
//
//   tarnwick-bench list DIR            lists DIR in the main file list, prints the count
//   tarnwick-bench refresh DIR         lists DIR, then refreshes the file list once as a
//                                      command does when it completes; prints the count
//   tarnwick-bench copy SRCDIR DSTDIR  copies every file of SRCDIR through the chooser's transfer
//   tarnwick-bench move SRCDIR DSTDIR  moves every file of SRCDIR through the transfer
//   tarnwick-bench delete DIR          selects every file of DIR and runs Delete, answering Yes
//   tarnwick-bench bare-list DIR       the same for a bare Qt list view of DIR's files
//   tarnwick-bench start [QT-OPTION]...  starts the program in the working directory as its
//                                      own main does and ends once its window is painted,
//                                      its lists read or not (tarnwick-bench-bare is the same
//                                      for a bare Qt Widgets window, for comparison)
//
// Each exits non-zero when its operation fails. copy, move and delete end by printing
// "transfer N ms": the time of the handler alone, from its start to its end, the final commit
// of a transfer included, as a user's running program pays it. list prints "list N ms", the
// time from setting the directory to both lists filled, and refresh that line and then
// "refresh N ms", the time of the refresh alone.

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QStringListModel>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/FrmNavigate.h"
#include "chooser/Transfer.h"
#include "commands/Delete.h"
#include "first_paint.h"
#include "platform/Failure.h"
#include "platform/files/Drives.h"
#include "platform/files/OffThreadFileServices.h"
#include "platform/toolkit/Application.h"
#include "platform/toolkit/Dialogs.h"

namespace {

// The user who answers Yes to every question.
class YesDialogs : public platform::Dialogs {
 public:
  int messageBox(const platform::Text&, int buttons, const platform::Text&) override {
    return buttons == platform::kButtonsYesNo ? platform::kAnswerYes : platform::kAnswerOk;
  }
  platform::Text inputBox(const platform::Text&, const platform::Text&,
                          const platform::Text& defaultText) override {
    return defaultText;
  }
};

struct Headless {
  YesDialogs dialogs;
  platform::OffThreadFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, [] {
                              }};
  app::Program program{services};
  Headless() { program.start(); }
};

int usage() {
  std::fprintf(
      stderr,
      "usage: tarnwick-bench list DIR | refresh DIR | copy SRCDIR DSTDIR | move SRCDIR DSTDIR |"
      " delete DIR | bare-list DIR | start [QT-OPTION]...\n");
  return 2;
}

// Runs a piece of work and prints its time as "LABEL N ms".
template <typename Work>
void timed(const char* label, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%s %lld ms\n", label,
              static_cast<long long>(std::chrono::round<std::chrono::milliseconds>(took).count()));
}

int list(const std::string& directory, bool refresh) {
  Headless headless;
  auto& main = headless.program.main();
  // Setting the directory list sets the file list to the same directory in its change event.
  timed("list", [&] { main.Dir1.setPath(directory); });
  if (main.File1.path() != main.Dir1.path()) return 1;
  if (refresh) timed("refresh", [&] { main.File1.refresh(); });
  std::printf("%d\n", main.File1.entryCount());
  return 0;
}

// What a plain Qt program does to show a directory's files in a list: QDir sorts them
// case-insensitively and a string list model holds them.
int bareList(const std::string& directory) {
  QDir dir(QString::fromStdString(directory));
  if (!dir.exists()) return 1;
  QListView view;
  QStringListModel model(dir.entryList(QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase));
  view.setUniformItemSizes(true);
  view.setModel(&model);
  view.show();
  std::printf("%d\n", static_cast<int>(model.rowCount()));
  return 0;
}

// Hands every file of the source directory to a fresh chooser as Copy or Move would, picks
// the destination in it and presses OK. The transfer unloads the chooser only when it
// completes.
int transfer(const platform::Text& caption, const std::string& sourceDirectory,
             const std::string& destination) {
  Headless headless;
  auto& main = headless.program.main();
  main.Dir1.setPath(sourceDirectory);
  auto& navigate = headless.program.loadNavigate();
  navigate.window.setCaption(caption);
  for (int index = 0; index < main.File1.entryCount(); ++index)
    navigate.List1.addEntry(main.File1.entryText(index));
  navigate.Dir1.setPath(destination);
  timed("transfer", [&] { chooser::navigateBtnOkClick(headless.program); });
  return headless.program.navigate() ? 1 : 0;
}

int deleteEveryFile(const std::string& directory) {
  Headless headless;
  auto& main = headless.program.main();
  main.Dir1.setPath(directory);
  if (main.File1.entryCount() == 0) return 0;
  main.File1.selectAll();
  main.File1.setCurrent(0);
  timed("transfer", [&] { commands::mainBtnDeleteClick(headless.program); });
  return main.File1.entryCount() == 0 ? 0 : 1;
}

int run(const std::string& command, int argc, char** argv) {
  if (command == "list" && argc == 3) return list(argv[2], false);
  if (command == "refresh" && argc == 3) return list(argv[2], true);
  if (command == "copy" && argc == 4) return transfer(chooser::kCopyCaption, argv[2], argv[3]);
  if (command == "move" && argc == 4) return transfer(chooser::kMoveCaption, argv[2], argv[3]);
  if (command == "delete" && argc == 3) return deleteEveryFile(argv[2]);
  if (command == "bare-list" && argc == 3) return bareList(argv[2]);
  return usage();
}

}  // namespace

// The start as the program's own main makes it, with the real dialogs and services, timed to
// the first paint of its window.
int start(int argc, char** argv) {
  app::Program::readStartDirectoryAhead();
  platform::Application application(argc, argv);
  if (const auto status = application.finished()) return *status;
  platform::QtDialogs dialogs;
  platform::OffThreadFileServices files;
  platform::SystemDrives drives;
  platform::Services services{dialogs, files, drives, platform::endProgram};
  std::optional<app::Program> program;
  return bench::runUntilFirstPaint([&] {
    program.emplace(services);
    program->start();
  });
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "start") {
    // The program sees its own name and the Qt options after the command.
    argv[1] = argv[0];
    return start(argc - 1, argv + 1);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  try {
    return run(command, argc, argv);
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "tarnwick-bench: %s\n", failure.what());
    return 1;
  }
}
