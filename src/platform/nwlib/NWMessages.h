#pragma once
// The component pack's two message routines. A ";" in the text is a line
// break. While the box is open the mouse shows the normal arrow, whatever the
// caller had set (an hourglass, usually); the caller's cursor comes back when
// the box closes.

#include <string>

namespace nwlib {

// Information box: caption "Information", information icon, one OK button.
void ShowInfoText(const std::string& text);
// Error box: caption "Error", error icon, one Cancel button.
void ShowErrorText(const std::string& text);

} // namespace nwlib
