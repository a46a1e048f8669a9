/*
 * Registers the program's forms with the application in one fixed sequence of calls, main window
 * first; reordering the calls changes the order in which forms are kept and destroyed.
 */
#include "monitor/ProgramForms.h"

#include "chooser/ServerListDialog.h"
#include "monitor/AboutBox.h"
#include "monitor/main.h"
#include "platform/vcl/Forms.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"

namespace vextrell {

void CreateProgramForms() {
    vcl::Application->CreateForm(frmMain);
    vcl::Application->CreateForm(frmServerList);
    vcl::Application->CreateFormOnFirstUse(frmResult);
    vcl::Application->CreateFormOnFirstUse(frmScript);
    vcl::Application->CreateForm(frmAboutBox);
}

} // namespace vextrell
