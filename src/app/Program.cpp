#include "app/Program.h"

#include "app/FrmMain.h"
#include "chooser/FrmNavigate.h"
#include "platform/toolkit/Events.h"

namespace app {

namespace {
const platform::Text kProgramTitle = "Tarnwick";
}

Program::Program(platform::Services& services) : services_(services) {
  // A failure that no error trap catches is shown, and the program goes on.
  platform::setUntrappedFailureReport([this](const platform::Failure& failure) {
    services_.dialogs.messageBox(failure.what(), platform::kButtonsOk, kProgramTitle);
  });
}

Program::~Program() {
  navigate_.reset();
  main_.reset();
  platform::setUntrappedFailureReport(nullptr);
}

void Program::readStartDirectoryAhead() {
  FrmMain::readStartDirectoryAhead();
}

void Program::start() {
  // The window shows before the lists have the directory, which may be large. Its read
  // begins first, so that it runs while the window is built, and off the window thread,
  // whose wait paints the window and holds the user's input back, so no handler runs before
  // both lists are complete and sorted.
  FrmMain::readStartDirectoryAhead();
  main_ = std::make_unique<FrmMain>(*this);
  main_->window.show();
  main_->startLists();
}

chooser::FrmNavigate& Program::loadNavigate() {
  if (navigate_) unloadNavigate();
  navigate_ = std::make_shared<chooser::FrmNavigate>(*this);
  return *navigate_;
}

void Program::unloadNavigate() {
  if (!navigate_) return;
  std::shared_ptr<chooser::FrmNavigate> unloaded = std::move(navigate_);
  unloaded->window.unload();
  platform::disposeLater([unloaded]() mutable { unloaded.reset(); });
}

}  // namespace app
