/*
 * Answers requests for help topics: it finds the help file, parses it strictly, picks the contents
 * page or a numbered topic and hands that to the installed viewer. Parsing goes from raw bytes to
 * lines, then to sections checked one by one, then to the finished file; the first error ends it
 * with a reason and a line number where one applies. Layout is a separate pass from a topic's
 * stored text to paragraphs, lines and spans, from which plain text can be made. The recorded
 * calls, the viewer pointer and a pending popup position are shared behind one mutex, which is
 * released before files are read or the viewer is called. A popup position has to be set before
 * the popup request that is to use it.
 */
#include "platform/win/WinHelp.h"

#include "platform/win/ProgramPrefix.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace win {

namespace {

// A help file is a few kilobytes; anything this large is not one, and reading
// it whole would only waste memory.
constexpr std::size_t kMaxHelpFileSize = 4 * 1024 * 1024;
// Compared with the whole line after trailing blanks are cut, so a changed version number makes
// older files unreadable. CheckFormatLine tests the part before the number separately, to tell a
// wrong version from a foreign file.
constexpr const char* kFormatLine = "vextrell-help 1";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    // For a string of blanks both indexes meet at the end and the result is empty. ParseHeader
    // relies on that to notice a missing title or number.
    return s.substr(b, e - b);
}

// Leading blanks stay because they carry meaning: in topic text they mark an example or the
// continuation of a list item.
std::string TrimRight(const std::string& s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

bool AllBlank(const std::string& s) {
    for (char c : s)
        if (!IsBlank(c)) return false;
    return true;
}

// Accepts both "\n" and "\r\n" endings. A final newline adds no empty line, while an empty line in
// the middle is kept: "a\r\n\r\nb\n" gives "a", "" and "b". Line numbers in error messages depend
// on no line being dropped here.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Section text: blank lines at both ends dropped, the rest joined by "\n".
std::string JoinText(const std::vector<std::string>& lines) {
    // The second loop stops at b, so a section of nothing but blank lines gives an empty text.
    // Blank lines between text stay, since the layout needs them to separate paragraphs.
    std::size_t b = 0, e = lines.size();
    while (b < e && AllBlank(lines[b])) ++b;
    while (e > b && AllBlank(lines[e - 1])) --e;
    std::string text;
    for (std::size_t i = b; i < e; ++i) {
        if (i > b) text += '\n';
        text += lines[i];
    }
    return text;
}

// A section while the file is still being read. For the contents page number stays 0, which
// ParseContextNumber refuses for a topic, so the two cannot be confused.
struct Section {
    bool isContents = false;
    DWORD number = 0;
    std::string title;
    std::vector<std::string> lines;
    std::size_t headerLine = 0; // where its header is, for the reason a later one is refused
};

// Why bytes that are no help file at all are refused before they are split
// into lines; empty when they may be one.
std::string RefusedBytes(const std::string& bytes) {
    // LoadHelpFile stops reading just after this limit is passed, so an oversized file still
    // arrives here with too many bytes and gets this reason.
    if (bytes.size() > kMaxHelpFileSize) return "the file is larger than a help file can be (4 MiB)";
    if (bytes.find('\0') != std::string::npos) return "the file holds NUL bytes: it is not a text file";
    return {};
}

// The first line that is neither a comment nor blank must name the format.
bool CheckFormatLine(const std::string& line, std::string& why) {
    // Only the right end is trimmed, so a format line that is indented is refused.
    const std::string trimmed = TrimRight(line);
    if (trimmed == kFormatLine) return true;
    // The 14 below is the length of the tested prefix, including its blank; both must change
    // together. A line "vextrell-help 2" is reported as unsupported version "2".
    if (trimmed.rfind("vextrell-help ", 0) == 0)
        why = "unsupported format version \"" + trimmed.substr(14) + "\"";
    else
        why = std::string("not a Vextrell help file: expected \"") + kFormatLine + "\"";
    return false;
}

// The context number of a "[topic N]" header: decimal, 1 to 2^32-1.
bool ParseContextNumber(const std::string& digits, DWORD& number, std::string& why) {
    if (digits.empty()) {
        why = "a topic header needs its context number";
        return false;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            why = "the context number \"" + digits + "\" is not a decimal number";
            return false;
        }
        // Testing the limit after each digit keeps the value within 32 bits before the next
        // multiplication, so the 64-bit sum cannot wrap however long the digits run. 4294967295 is
        // accepted and 4294967296 refused; leading zeros do no harm, so "007" is 7.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFull) {
            why = "the context number " + digits + " does not fit in 32 bits";
            return false;
        }
    }
    if (value == 0) {
        why = "context number 0 names no topic";
        return false;
    }
    number = static_cast<DWORD>(value);
    return true;
}

// "[contents] Title" or "[topic N] Title". Returns false with a reason when the
// line opens with "[" but is not one of these.
bool ParseHeader(const std::string& line, Section& section, std::string& why) {
    // The first bracket closes the header, so a title may itself contain "]".
    const std::size_t close = line.find(']');
    if (close == std::string::npos) {
        why = "a section header needs a closing \"]\"";
        return false;
    }
    const std::string inside = line.substr(1, close - 1);
    const std::string title = Trim(line.substr(close + 1));
    if (inside == "contents") {
        // The blank after "topic" is required, so "[topic12]" and "[topics 3]" are unknown
        // headers. For "[topic 12]" the rest is " 12", trimmed to "12"; "[topic ]" gets as far as
        // the number parser and is refused there as empty.
        section.isContents = true;
    } else if (inside.rfind("topic", 0) == 0 && inside.size() > 5 && IsBlank(inside[5])) {
        if (!ParseContextNumber(Trim(inside.substr(5)), section.number, why)) return false;
    } else {
        why = "unknown section header \"[" + inside + "]\" (expected [contents] or [topic N]; "
              "write \\[ to begin a text line with a bracket)";
        return false;
    }
    if (title.empty()) {
        why = "a section header needs a title after the \"]\"";
        return false;
    }
    section.title = title;
    return true;
}

// A section may not repeat the contents page or a topic number before it.
bool CheckUnique(const Section& section, const std::vector<Section>& before, std::string& why) {
    for (const Section& other : before) {
        if (section.isContents && other.isContents) {
            why = "a second [contents] section (the first is on line " + std::to_string(other.headerLine) + ")";
            return false;
        }
        if (!section.isContents && !other.isContents && other.number == section.number) {
            why = "topic " + std::to_string(section.number) + " appears twice (first on line " +
                  std::to_string(other.headerLine) + ")";
            return false;
        }
    }
    return true;
}

// A line after the format line that is no comment: a section header, or a
// line of the current section's text.
bool ReadLine(const std::string& line, std::size_t lineNo, std::vector<Section>& sections, std::string& why) {
    // Only a bracket in the first column opens a header; an indented one is ordinary text.
    if (!line.empty() && line[0] == '[') {
        Section section;
        // The section is added only after both checks pass, so a refused header never becomes the
        // place where later text is collected.
        if (!ParseHeader(line, section, why) || !CheckUnique(section, sections, why)) return false;
        section.headerLine = lineNo;
        sections.push_back(std::move(section));
        return true;
    }
    if (sections.empty()) {
        if (AllBlank(line)) return true;
        why = "text before the first section header";
        return false;
    }
    // A leading backslash lets a text line begin with "#", "[" or "\".
    sections.back().lines.push_back(!line.empty() && line[0] == '\\' ? line.substr(1) : line);
    return true;
}

// The sections as a help file, which must have its contents page.
std::optional<HelpFile> Assemble(const std::vector<Section>& sections, std::string& why) {
    HelpFile file;
    bool contentsSeen = false;
    for (const Section& s : sections) {
        HelpTopic topic{s.title, JoinText(s.lines)};
        if (s.isContents) {
            file.contents = std::move(topic);
            contentsSeen = true;
        } else {
            // emplace would silently keep the first of two equal numbers, but CheckUnique has
            // already refused such a file.
            file.topics.emplace(s.number, std::move(topic));
        }
    }
    if (!contentsSeen) {
        why = "the file has no [contents] section";
        return std::nullopt;
    }
    return file;
}

// Line number 0 means the reason concerns the file as a whole and gets no "line N:" prefix. The
// empty result lets a caller report and return in one statement; error may be null.
std::optional<HelpFile> Refuse(std::string* error, std::size_t lineNo, const std::string& why) {
    if (error) *error = lineNo ? "line " + std::to_string(lineNo) + ": " + why : why;
    return std::nullopt;
}

// The mutex guards the other three fields. The viewer is a plain pointer that is not owned here,
// and WinHelp uses its copy after unlocking, so a viewer must outlive any call still in progress.
struct HelpState {
    std::mutex mutex;
    std::vector<HelpCall> calls;
    HelpViewer* viewer = nullptr;
    std::optional<std::pair<int, int>> popupPos;
};

// Built on first use, so code that runs during static initialization can already install a viewer
// or ask for help.
HelpState& State() {
    static HelpState state;
    return state;
}

bool IsFile(const std::filesystem::path& p) {
    // With an error code the check does not throw on a file system error; a path that cannot be
    // examined counts as no file.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

} // namespace

std::optional<HelpFile> ParseHelpFile(const std::string& bytes, std::string* error) {
    std::string why = RefusedBytes(bytes);
    if (!why.empty()) return Refuse(error, 0, why);

    const std::vector<std::string> lines = SplitLines(bytes);
    bool formatSeen = false;
    std::vector<Section> sections;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Comments are dropped before escapes are resolved and inside sections too, so a text line
        // starting with "#" must be written "\#". The loop index still counts them, which keeps
        // reported line numbers true to the file.
        if (!line.empty() && line[0] == '#') continue;
        bool ok = true;
        if (formatSeen) {
            ok = ReadLine(line, i + 1, sections, why);
        } else if (!AllBlank(line)) {
            ok = CheckFormatLine(line, why);
            // From the next line on, everything goes to ReadLine. Blank lines before the format
            // line leave this false and are skipped.
            formatSeen = ok;
        }
        if (!ok) return Refuse(error, i + 1, why);
    }
    if (!formatSeen) return Refuse(error, 0, std::string("not a Vextrell help file: no \"") + kFormatLine + "\" line");

    std::optional<HelpFile> file = Assemble(sections, why);
    if (!file) return Refuse(error, 0, why);
    return file;
}

std::optional<HelpFile> LoadHelpFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[8192];
    // The last read usually comes up short and sets the fail state, yet its bytes must still be
    // taken, hence the gcount test. A file of 10000 bytes arrives as 8192, then 1808, then a read
    // of 0 that ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxHelpFileSize) break;
    }
    // Reaching the end sets only the end and fail bits; bad means a real read error, after which
    // the bytes gathered may be incomplete.
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    return ParseHelpFile(bytes, error);
}

namespace {

// The paragraphs of a text, each a list of the lines it is shown in.
std::vector<std::vector<std::string>> LaidOutParagraphs(const std::string& text) {
    std::vector<std::vector<std::string>> paragraphs;
    bool inParagraph = false;
    bool inItem = false;       // the last line shown belongs to a list item
    bool afterExample = false; // the line before was an example
    for (const std::string& raw : SplitLines(text)) {
        const std::string line = TrimRight(raw);
        if (line.empty()) {
            inParagraph = false;
            inItem = false;
            afterExample = false;
            continue;
        }
        const bool item = line.rfind("- ", 0) == 0;
        // A list item's text wrapped under itself: two blanks, then text.
        const bool itemWrap = inItem && line.size() > 2 && line[0] == ' ' && line[1] == ' ' && !IsBlank(line[2]);
        // A continued list item also starts with a blank, so it has to be ruled out first.
        const bool example = !itemWrap && IsBlank(line[0]);
        // Nothing runs on from an example: it is shown exactly as written.
        const bool ownLine = item || example || afterExample;
        if (!inParagraph) {
            paragraphs.push_back({line});
            inParagraph = true;
        } else if (ownLine) {
            paragraphs.back().push_back(line);
        } else {
            paragraphs.back().back() += ' ';
            paragraphs.back().back() += itemWrap ? line.substr(2) : line;
        }
        // A line that was joined on leaves the flag alone, so an item can wrap over several lines;
        // an example, or a line after one, ends it.
        if (item) inItem = true;
        else if (ownLine) inItem = false;
        afterExample = example;
    }
    return paragraphs;
}

// "{topic N}" at `at` in `line`: the context number and the length of the
// reference, or nullopt when none stands there.
std::optional<std::pair<DWORD, std::size_t>> ReferenceAt(const std::string& line, std::size_t at) {
    static constexpr std::string_view kOpen = "{topic";
    if (line.compare(at, kOpen.size(), kOpen) != 0) return std::nullopt;
    std::size_t i = at + kOpen.size();
    const std::size_t blanks = i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == blanks) return std::nullopt;
    std::uint64_t value = 0;
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        value = value * 10 + static_cast<unsigned>(line[i] - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
        ++i;
    }
    if (i == digits || i >= line.size() || line[i] != '}' || value == 0) return std::nullopt;
    return std::make_pair(static_cast<DWORD>(value), i + 1 - at);
}

// Gathers plain characters until a reference resolves, then emits them ahead of the reference.
// With a topic 2 titled "Rules", "See {topic 2}." gives "See ", "Rules" leading to 2, and ".".
std::vector<HelpSpan> Spans(const std::string& line, const HelpFile& file) {
    std::vector<HelpSpan> spans;
    std::string plain;
    for (std::size_t i = 0; i < line.size();) {
        const auto reference = line[i] == '{' ? ReferenceAt(line, i) : std::nullopt;
        const auto topic = reference ? file.topics.find(reference->first) : file.topics.end();
        if (topic == file.topics.end()) {
            // For an unresolved reference only the "{" is taken here; its remaining characters
            // follow one at a time, so it comes out as written.
            plain += line[i++];
            continue;
        }
        if (!plain.empty()) spans.push_back(HelpSpan{std::exchange(plain, {}), 0});
        spans.push_back(HelpSpan{topic->second.title, topic->first});
        i += reference->second;
    }
    if (!plain.empty()) spans.push_back(HelpSpan{std::move(plain), 0});
    return spans;
}

} // namespace

std::vector<HelpParagraph> LayOutHelpText(const std::string& text, const HelpFile& file) {
    std::vector<HelpParagraph> laidOut;
    for (const std::vector<std::string>& paragraph : LaidOutParagraphs(text)) {
        HelpParagraph& shown = laidOut.emplace_back();
        for (const std::string& line : paragraph) {
            // Indexing is valid because LaidOutParagraphs never stores an empty line. Item
            // continuations were joined there with their blanks removed, so a leading blank now
            // means an example.
            const bool example = IsBlank(line[0]);
            shown.push_back(HelpLine{example, example ? std::vector<HelpSpan>{HelpSpan{line, 0}} : Spans(line, file)});
        }
    }
    return laidOut;
}

std::string PlainHelpText(const std::vector<HelpParagraph>& paragraphs) {
    std::string out;
    // Separators go in front of every paragraph and line but the first, so the text has no
    // trailing newline.
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) out += "\n\n";
        for (std::size_t l = 0; l < paragraphs[p].size(); ++l) {
            if (l > 0) out += '\n';
            for (const HelpSpan& span : paragraphs[p][l].spans) out += span.text;
        }
    }
    return out;
}

// With no topics to resolve against, every reference stays as written.
std::string FormatHelpText(const std::string& text) { return PlainHelpText(LayOutHelpText(text, HelpFile{})); }

std::vector<std::string> HelpFilePlaces(const std::string& fileName) {
    if (fileName.empty()) return {};
    if (fileName.find('/') != std::string::npos) return {fileName};
    const std::filesystem::path exeDir = ExecutableDir();
    if (exeDir.empty()) return {};
    return {PrefixPath("share/vextrell/" + fileName),
            (exeDir / fileName).lexically_normal().string()};
}

// A name with "/" is returned without checking that the file exists, so that WinHelp can name that
// path in its message; callers must test it themselves.
std::string LocateHelpFile(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) return fileName;
    for (const std::string& place : HelpFilePlaces(fileName))
        if (IsFile(place)) return place;
    return {};
}

// Null removes the viewer. A request already under way keeps the pointer it copied earlier.
void SetHelpViewer(HelpViewer* viewer) {
    std::lock_guard lock(State().mutex);
    State().viewer = viewer;
}

HelpViewer* CurrentHelpViewer() {
    std::lock_guard lock(State().mutex);
    return State().viewer;
}

BOOL WinHelp(HWND window, const char* helpFile, UINT command, DWORD data) {
    HelpState& state = State();
    const std::string name = helpFile ? helpFile : "";
    HelpViewer* viewer = nullptr;
    std::optional<std::pair<int, int>> popupPos;
    {
        std::lock_guard lock(state.mutex);
        // Recorded before the command is examined, so unknown and failing requests appear in the
        // list too.
        state.calls.push_back(HelpCall{window, name, command, data});
        viewer = state.viewer;
        if (command == HELP_SETPOPUP_POS) {
            // The narrowing to 16 signed bits keeps negative coordinates, as on a screen left of
            // or above the main one: 0xFFF60014 gives x 20 and y -10.
            state.popupPos = std::make_pair(static_cast<int>(static_cast<std::int16_t>(data & 0xFFFF)),
                                            static_cast<int>(static_cast<std::int16_t>(data >> 16)));
            return TRUE;
        }
        if (command == HELP_CONTEXTPOPUP) {
            // The position serves the one popup that follows it.
            popupPos = state.popupPos;
            // Cleared before the file is looked for, so a popup that then fails has still used up
            // the position.
            state.popupPos.reset();
        }
        if (command == HELP_QUIT) state.popupPos.reset();
    }

    // The lock is released by now, so a viewer that calls back into WinHelp does not deadlock.
    switch (command) {
    case HELP_QUIT:
        if (viewer) viewer->Quit();
        return TRUE;
    case HELP_CONTENTS:
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
        break;
    default:
        return FALSE;
    }

    const std::string path = LocateHelpFile(name);
    // The second test is for names with a "/", which LocateHelpFile passes through unchecked.
    if (path.empty() || !IsFile(path)) {
        // The box says only that the file is missing; whoever installed the
        // program needs to know where it was expected.
        if (!name.empty()) {
            std::string places;
            for (const std::string& place : HelpFilePlaces(name)) places += (places.empty() ? "" : ", ") + place;
            std::fprintf(stderr, "vextrell: help file \"%s\" not found (looked in: %s)\n", name.c_str(),
                         places.empty() ? "nowhere: the program's own folder is unknown" : places.c_str());
        }
        const std::string shown = path.empty() ? name : path;
        if (viewer)
            viewer->ShowMissing(shown, shown.empty() ? std::string("No help file was named.")
                                                     : "The help file \"" + shown + "\" was not found.");
        return FALSE;
    }
    std::string why;
    // The file is read afresh for each request, so an edited help file takes effect without a
    // restart.
    const std::optional<HelpFile> file = LoadHelpFile(path, &why);
    if (!file) {
        if (viewer) viewer->ShowMissing(path, "The help file " + path + " cannot be used: " + why + ".");
        return FALSE;
    }
    if (command == HELP_CONTENTS) {
        if (viewer) viewer->ShowTopic(path, file->contents);
        return TRUE;
    }
    const auto topic = file->topics.find(data);
    if (topic == file->topics.end()) {
        if (viewer) viewer->ShowMissing(path, "The help file has no topic " + std::to_string(data) + ".");
        return FALSE;
    }
    // Without a viewer the answer is still TRUE, because it depends on the topic having been
    // found.
    if (viewer) {
        if (command == HELP_CONTEXT)
            viewer->ShowTopic(path, topic->second);
        else if (popupPos)
            viewer->ShowPopup(path, topic->second, popupPos->first, popupPos->second);
        else
            viewer->ShowPopup(path, topic->second, kPopupAtCursor, kPopupAtCursor);
    }
    return TRUE;
}

std::vector<HelpCall> RecordedHelpCalls() {
    // The copy is made while the lock is held, so later calls do not change the list a caller is
    // looking at.
    std::lock_guard lock(State().mutex);
    return State().calls;
}

void ClearRecordedHelpCalls() {
    std::lock_guard lock(State().mutex);
    // Only the list is emptied; the viewer and a pending popup position stay.
    State().calls.clear();
}

} // namespace win
