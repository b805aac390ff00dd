/*
 * Builds the program from its drives, services and working directory, starts it and waits for its
 * window. The order matters: the working directory is changed before the program is constructed,
 * so it starts where the test wants.
 */
#include "support/TestProgram.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

namespace testing_support {

TestProgram::TestProgram(const DriveMaker& makeDrives, const StartMaker& makeStart) {
  if (makeDrives)
    drives_ = std::make_unique<platform::FixedDrives>(makeDrives(dir));
  else
    drives_ = std::make_unique<platform::SystemDrives>();
  services_ =
      std::make_unique<platform::Services>(platform::Services{dialogs, files, *drives_, [this] {
                                                                // A request to end the program is only counted, so
                                                                // the test process lives on.
                                                                ++endProgramCalls;
                                                              }});
  workingDirectory_ = std::make_unique<WorkingDirectory>(makeStart ? makeStart(dir) : dir.path());
  program_ = std::make_unique<app::Program>(*services_);
  program_->start();
  if (!QTest::qWaitForWindowExposed(main().window.widget())) ADD_FAILURE() << "window not shown";
}

TestProgram::~TestProgram() {
  // The program goes first, while the services and dialogs it was given still exist.
  program_.reset();
  settle();
}

void TestProgram::openDirectory(const Text& path) {
  main().Dir1.setPath(path);
}

void TestProgram::select(const std::vector<int>& indexes) {
  for (int index : indexes) main().File1.setSelected(index, true);
  if (!indexes.empty()) main().File1.setCurrent(indexes.front());
}

void TestProgram::settle() {
  // processEvents alone does not carry out deferred deletions outside a running event loop, so
  // they are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace testing_support
