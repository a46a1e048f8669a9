#pragma once
// WinHelp: the help engine the program asks for topics of its help file. We
// read our own help-file format (documented at the top of resources/vextrell.hlp)
// and show topics in a viewer that the user-interface layer installs. Every call
// is recorded so tests can assert exactly what the program asked for.
//
// This half is Qt Core only; the Qt viewer window lives in HelpViewer.h.

#include "platform/win/WinTypes.h"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace win {

inline constexpr UINT HELP_CONTEXT = 1;
inline constexpr UINT HELP_QUIT = 2;
inline constexpr UINT HELP_CONTENTS = 3;
inline constexpr UINT HELP_CONTEXTPOPUP = 8;
inline constexpr UINT HELP_SETPOPUP_POS = 13;

// A parsed help file: a contents page and numbered topics.
struct HelpTopic {
    std::string title;
    std::string text; // the section's lines joined by "\n", blank lines at both ends dropped
    bool operator==(const HelpTopic&) const = default;
};
struct HelpFile {
    HelpTopic contents;
    std::map<DWORD, HelpTopic> topics;
};

// Parses the help file format; nullopt, and the reason with its line number in
// *error, when the bytes are not a well-formed help file.
std::optional<HelpFile> ParseHelpFile(const std::string& bytes, std::string* error = nullptr);
// Reads and parses one file; nullopt with a reason when it cannot be read or parsed.
std::optional<HelpFile> LoadHelpFile(const std::string& path, std::string* error = nullptr);

// The text of a topic as the viewer lays it out: the lines of a paragraph
// (a run of non-blank lines) are joined with single blanks, except that a list
// item (a line beginning with "- "), an example (a line beginning with a blank
// that does not continue an item) and the line after an example start a new
// line of their own; paragraphs are separated by one empty line. Cross
// references are left as written. The result uses "\n" only.
std::string FormatHelpText(const std::string& text);

// A laid-out text as the reader gets it. An example line keeps its blanks and
// is never wrapped; every other line is a run of spans, where a cross reference
// "{topic N}" to a topic of the file is a span that leads to that topic and
// reads as its title. A reference the file has no topic for stays as written.
struct HelpSpan {
    std::string text;
    DWORD target = 0; // the context number a cross reference leads to; 0 for plain text
    bool operator==(const HelpSpan&) const = default;
};
struct HelpLine {
    bool example = false;
    std::vector<HelpSpan> spans; // an example is one plain span
    bool operator==(const HelpLine&) const = default;
};
using HelpParagraph = std::vector<HelpLine>;
std::vector<HelpParagraph> LayOutHelpText(const std::string& text, const HelpFile& file);
// The same as plain text: references read as titles, lines and paragraphs as
// in FormatHelpText.
std::string PlainHelpText(const std::vector<HelpParagraph>& paragraphs);

// Where a help file is looked for, in order. A name that holds a "/" is used
// as it stands. A bare name is looked for in share/vextrell/ of the program's
// prefix (<exe dir>/../share/vextrell: the build tree lays out bin/ and
// share/vextrell/ side by side as an install does), then in the program's own
// folder. No path of the machine the program was built on is among them.
std::vector<std::string> HelpFilePlaces(const std::string& fileName);
// The first of those places that holds a file; empty when none does.
std::string LocateHelpFile(const std::string& fileName);

// One recorded call.
struct HelpCall {
    HWND window;
    std::string file;
    UINT command;
    DWORD data;
    bool operator==(const HelpCall&) const = default;
};

// The popup position handed to ShowPopup when no HELP_SETPOPUP_POS came first:
// the viewer then puts the popup near the mouse.
inline constexpr int kPopupAtCursor = std::numeric_limits<int>::min();

// What shows help to the user. The Qt viewer implements it; without one, calls
// are only recorded (and still answered TRUE or FALSE by whether the topic exists).
// `file` is the path the topic was read from; for ShowMissing it is that path
// when the file was found, else the name the program asked for.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowTopic(const std::string& file, const HelpTopic& topic) = 0;
    virtual void ShowPopup(const std::string& file, const HelpTopic& topic, int x, int y) = 0;
    virtual void ShowMissing(const std::string& file, const std::string& what) = 0;
    virtual void Quit() = 0;
};
void SetHelpViewer(HelpViewer* viewer);
HelpViewer* CurrentHelpViewer();

// data: the topic number for HELP_CONTEXT and HELP_CONTEXTPOPUP; for
// HELP_SETPOPUP_POS the screen point, x in the low and y in the high 16 bits
// (each a signed 16-bit value). The position is used by the next
// HELP_CONTEXTPOPUP only. TRUE when the request could be carried out.
BOOL WinHelp(HWND window, const char* helpFile, UINT command, DWORD data);

std::vector<HelpCall> RecordedHelpCalls();
void ClearRecordedHelpCalls();

// MAKELONG-style packing of a screen point for HELP_SETPOPUP_POS.
inline DWORD PackPoint(int x, int y) {
    return (static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x);
}

} // namespace win
