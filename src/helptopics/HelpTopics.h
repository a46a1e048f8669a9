#pragma once
// The topics of the program's help file (resources/vextrell.hlp) that the
// windows ask for by number: the file keeps these numbers, the windows name
// them here and nowhere else.

namespace help {

inline constexpr int kServerListTopic = 2;    // the main window's server list
inline constexpr int kFileMenuTopic = 5;      // the main window's menus, one topic each
inline constexpr int kSettingsMenuTopic = 7;
inline constexpr int kEditMenuTopic = 8;
inline constexpr int kViewMenuTopic = 9;
inline constexpr int kHelpMenuTopic = 10;
inline constexpr int kContactTopic = 6;       // the About box's way to the contact information
inline constexpr int kScriptWindowTopic = 13; // the script window, and the chooser of its servers
inline constexpr int kHomeServersTopic = 25;  // the chooser of the home servers

} // namespace help
