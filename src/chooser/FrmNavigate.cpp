/*
 * Builds the destination chooser and handles its drive change and Cancel; OK goes to the transfer
 * code.
 */
#include "chooser/FrmNavigate.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/Transfer.h"
#include "platform/ErrorTrap.h"
#include "platform/toolkit/Control.h"

namespace chooser {

// Needs the main window to exist already, as its owner.
FrmNavigate::FrmNavigate(app::Program& program)
    : window(platform::WindowStyle::FixedDialog, kDesignCaption, {2595, 1620, 3705, 2820},
             &program.main().window),
      Drive1(window, "Drive1", {120, 120, 3495, 315}, program.services().drives),
      Dir1(window, "Dir1", {120, 480, 3495, 1830}, program.services().drives),
      btnOK(window, "btnOK", "OK", {240, 2400, 1575, 375}),
      btnCANCEL(window, "btnCANCEL", "Cancel", {1920, 2400, 1575, 375}),
      List1(window, "List1", {3720, 120, 2535, 2175}) {
  Dir1.startAtWorkingDirectory();
  // Also lies outside the window: its left edge is 3720, the window's width 3705.
  List1.setVisible(false);
  platform::setTabOrder({&Drive1, &Dir1, &btnOK, &btnCANCEL});
  Drive1.setFocus();

  // program.navigate() is null until this constructor returns, so no handler may run before then.
  Drive1.onChange([&program] { navigateDrive1Change(program); });
  btnOK.onClick([&program] { navigateBtnOkClick(program); });
  btnCANCEL.onClick([&program] { navigateBtnCancelClick(program); });
}

void navigateDrive1Change(app::Program& program) {
  platform::withErrorTrap([&] {
    FrmNavigate& navigate = *program.navigate();
    navigate.Dir1.setPath(navigate.Drive1.currentDrive());
  });
}

void navigateBtnCancelClick(app::Program& program) {
  // The clicked button belongs to the chooser, which is therefore only closed here and destroyed
  // later.
  program.unloadNavigate();
}

}  // namespace chooser
