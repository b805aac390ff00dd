#include "chooser/Transfer.h"

#include "app/FrmMain.h"
#include "app/Program.h"
#include "chooser/FrmNavigate.h"
#include "commands/SelectionPass.h"
#include "platform/ErrorTrap.h"
#include "platform/Failure.h"
#include "platform/files/FileSize.h"

namespace chooser {
namespace {

enum class Mode { Copy, Move, None };

Mode modeOf(const platform::Text& caption) {
  if (caption == kCopyCaption) return Mode::Copy;
  if (caption == kMoveCaption) return Mode::Move;
  return Mode::None;
}

const char* progressCaptionOf(Mode mode) {
  return mode == Mode::Copy ? kCopyProgressCaption : kMoveProgressCaption;
}

// The transfer's changes are on the disk only once the file systems have committed them, so
// that commit belongs to the transfer: it ends it also where a failure cut it short, and a
// failed commit fails the transfer as a failed copy would.
template <typename Pass>
void transferThenCommit(platform::FileServices& files, platform::ProgressWindow& progress,
                        Pass&& pass) {
  const auto commit = [&] {
    progress.whileWritingToDisk([&] { files.commitTransfer(); });
  };
  files.beginTransfer();
  try {
    pass();
  } catch (const platform::Failure&) {
    try {
      commit();
    } catch (const platform::Failure& failure) {
      platform::trace(failure);
    }
    throw;
  }
  commit();
}

}  // namespace

void navigateBtnOkClick(app::Program& program) {
  platform::withErrorTrap([&] {
    FrmNavigate& navigate = *program.navigate();
    app::FrmMain& main = program.main();
    platform::FileServices& files = program.services().files;
    const Mode mode = modeOf(navigate.window.caption());
    if (mode == Mode::None) return;

    const auto pendingSize = [&](int number) {
      return platform::regularFileSize(
          commands::joinPath(main.Dir1.path(), navigate.List1.entryText(number - 1)));
    };
    platform::ProgressWindow progress(navigate.window, progressCaptionOf(mode),
                                      program.services().progressTiming, pendingSize);
    transferThenCommit(files, progress, [&] {
      commands::everyEntryPass(
          navigate.List1, [&](const platform::Text& name, commands::PassPlace place) {
            progress.beginFile(name, place.number, place.count);
            const platform::Text source = commands::joinPath(main.Dir1.path(), name);
            const platform::Text destination = commands::joinPath(navigate.Dir1.path(), name);
            // The next file's copy may begin, unseen, while this one is written to the disk.
            if (place.number < place.count) {
              const platform::Text next = navigate.List1.entryText(place.number);
              files.foreseeNextCopy(commands::joinPath(main.Dir1.path(), next),
                                    commands::joinPath(navigate.Dir1.path(), next));
            }
            // A move deletes only the very file it copied: a newer one saved at its name
            // meanwhile stays.
            if (mode == Mode::Move)
              files.moveFile(source, destination, &progress);
            else
              files.copyFile(source, destination, &progress, platform::CopyPurpose::Copy);
            return commands::PassStep::Continue;
          });
    });
    progress.close();

    main.File1.refresh();
    program.unloadNavigate();
  });
}

}  // namespace chooser
