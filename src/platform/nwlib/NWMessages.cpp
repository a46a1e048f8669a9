/*
 * Both public routines run through one helper, which breaks the text into lines, swaps the cursor,
 * runs the box and swaps the cursor back; they differ only in caption, icon and button.
 */
#include "platform/nwlib/NWMessages.h"

#include "platform/nwlib/ReplaceText.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

namespace nwlib {

namespace {

void ShowText(const std::string& text, const char* caption, vcl::TMsgDlgType type, vcl::TMsgDlgBtn button) {
    const std::string shown = ReplaceText(text, ";", "\n");
    // With no Application object the box still opens and both cursor steps are skipped, so
    // crDefault here is only a filler.
    const vcl::TCursor saved = vcl::Application ? vcl::Application->Cursor() : vcl::TCursor::crDefault;
    if (vcl::Application) vcl::Application->SetCursor(vcl::TCursor::crDefault);
    vcl::MessageDlg(caption, shown, type, {button}, 0);
    if (vcl::Application) vcl::Application->SetCursor(saved);
}

} // namespace

void ShowInfoText(const std::string& text) {
    ShowText(text, "Information", vcl::TMsgDlgType::mtInformation, vcl::TMsgDlgBtn::mbOK);
}

void ShowErrorText(const std::string& text) {
    ShowText(text, "Error", vcl::TMsgDlgType::mtError, vcl::TMsgDlgBtn::mbCancel);
}

} // namespace nwlib
