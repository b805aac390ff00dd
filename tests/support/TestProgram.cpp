#include "support/TestProgram.h"

#include <QApplication>

namespace testing_support {

TestProgram::TestProgram(std::optional<std::vector<platform::Drive>> drives) {
  if (drives)
    drives_ = std::make_unique<platform::FixedDrives>(std::move(*drives));
  else
    drives_ = std::make_unique<platform::SystemDrives>();
  services_ = std::make_unique<platform::Services>(
      platform::Services{dialogs, files, *drives_, [this] { ++endProgramCalls; }});
  workingDirectory_ = std::make_unique<WorkingDirectory>(dir.path());
  program_ = std::make_unique<app::Program>(*services_);
  program_->start();
}

TestProgram::~TestProgram() {
  program_.reset();
  settle();
}

void TestProgram::openDirectory(const Text& path) { main().Dir1.setPath(path); }

void TestProgram::select(const std::vector<int>& indexes) {
  for (int index : indexes) main().File1.setSelected(index, true);
  if (!indexes.empty()) main().File1.setCurrent(indexes.front());
}

void TestProgram::settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace testing_support
