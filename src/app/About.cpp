/*
 * Joins fixed paragraphs into one message at each click and shows it through the program's dialog
 * service, so a run with other dialogs can answer the box itself.
 */
#include "app/About.h"

#include "app/Program.h"
#include "platform/toolkit/Dialogs.h"

namespace app {
namespace {

const platform::Text kAuthorCredit = "The Tarnwick developers Made This...";
// The build's setting: the maintainers name it.
const platform::Text kContactAddress = TARNWICK_CONTACT_ADDRESS;
const platform::Text kAboutTitle = "About: Tarnwick Version 95";

const platform::Text kHistory =
    " Version 1.0 was originaly created for a good friend because he wanted it, and was "
    "completed on September 16,1996. Version 1.1 was completed on September 25, 1996, and "
    "added more functionality to the program. Version 95 was completed on October 4th, 1996 "
    "and added long file name support to the program.";

// Must stay below kContactAddress, which it reads while being built: constants in one file are
// initialised in order of definition.
const platform::Text kInvitation =
    "That being said if you have something you would like added to it E-mail me at " +
    kContactAddress +
    " and if I have time and its practical I will add it. If you need help E-mail me at the "
    "same address and I will help you as best I can time permitting.";

// Two carriage returns between neighbours make one blank line in the box.
platform::Text aboutMessage() {
  // The empty and the one-space entry get breaks too, so six carriage returns and a space part the
  // history from the invitation.
  const platform::Text paragraphs[] = {kAuthorCredit, kHistory, "", " ", kInvitation};
  const platform::Text paragraphBreak(2, platform::kCarriageReturn);
  platform::Text message;
  for (const platform::Text& paragraph : paragraphs) {
    // Compares addresses, not text, to spot the first entry: five paragraphs get four breaks.
    if (&paragraph != &paragraphs[0]) message += paragraphBreak;
    message += paragraph;
  }
  return message;
}

}  // namespace

void mainBtnAboutClick(Program& program) {
  program.services().dialogs.messageBox(aboutMessage(), platform::kButtonsOk, kAboutTitle);
}

}  // namespace app
