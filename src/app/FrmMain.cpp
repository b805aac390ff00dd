/*
 * Lays out the main window and connects its controls to handlers that live in other modules. Each
 * handler gets only the Program and finds the window again through it. The lists are filled in a
 * separate step, after the window is shown.
 */
#include "app/FrmMain.h"

#include "app/About.h"
#include "app/Program.h"
#include "browse/Browse.h"
#include "commands/Delete.h"
#include "commands/HandOff.h"
#include "commands/Rename.h"
#include "platform/toolkit/Control.h"

namespace app {

// The window is declared before the controls, so it exists when they are built on it and outlives
// them.
FrmMain::FrmMain(Program& program)
    : window(platform::WindowStyle::Main, "Tarnwick", {1095, 1515, 6960, 2985}),
      Drive1(window, "Drive1", {120, 120, 2895, 315}, program.services().drives),
      Dir1(window, "Dir1", {120, 600, 2895, 1830}, program.services().drives),
      File1(window, "File1", {3120, 120, 2535, 2595}),
      btnCOPY(window, "btnCOPY", "Copy", {5760, 360, 1095, 495}),
      btnMOVE(window, "btnMOVE", "Move", {5760, 960, 1095, 495}),
      btnRENAME(window, "btnRENAME", "Re-Name", {5760, 1560, 1095, 495}),
      btnDELETE(window, "btnDELETE", "Delete", {5760, 2160, 1095, 495}),
      btnABOUT(window, "btnABOUT", "About", {240, 2520, 1215, 375}),
      btnDONE(window, "btnDONE", "Done", {1680, 2520, 1215, 375}) {
  window.setProgramIcon();
  platform::setTabOrder(
      {&Drive1, &Dir1, &File1, &btnCOPY, &btnMOVE, &btnRENAME, &btnDELETE, &btnABOUT, &btnDONE});
  Drive1.setFocus();

  // Picking a drive sets Dir1, whose own change handler then sets File1. The handlers reach this
  // window through program.main(), which is set only once this constructor has returned, so none
  // may run before that.
  Drive1.onChange([&program] { browse::mainDrive1Change(program); });
  Dir1.onChange([&program] { browse::mainDir1Change(program); });
  btnCOPY.onClick([&program] { commands::mainBtnCopyClick(program); });
  btnMOVE.onClick([&program] { commands::mainBtnMoveClick(program); });
  btnRENAME.onClick([&program] { commands::mainBtnRenameClick(program); });
  btnDELETE.onClick([&program] { commands::mainBtnDeleteClick(program); });
  btnABOUT.onClick([&program] { mainBtnAboutClick(program); });
  btnDONE.onClick([&program] { mainBtnDoneClick(program); });
}

void FrmMain::readStartDirectoryAhead() {
  platform::DirectoryList::readWorkingDirectoryAhead();
}

void FrmMain::startLists() {
  // The directory list hands its read on to the file list of the same directory.
  Dir1.startAtWorkingDirectory();
  // Comes after Dir1, whose read it takes over.
  File1.startAtWorkingDirectory();
}

// The ending is a service handed in by the caller, so a benchmark can pass one that does nothing.
void mainBtnDoneClick(Program& program) {
  program.services().endProgram();
}

}  // namespace app
