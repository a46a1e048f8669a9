#pragma once
// The text of a server script: the command prefixes, the PUT line the Put
// button writes and what a PUT line asks for, and the lines of a script file.
// No window is needed for any of it.

#include <string>
#include <string_view>
#include <vector>

// The four command prefixes. A line is a command when it starts with one of
// them, in exactly this case; everything after the prefix is its argument.
inline constexpr std::string_view kLoadPrefix = "LOAD*";
inline constexpr std::string_view kUnloadPrefix = "UNLOAD*";
inline constexpr std::string_view kNcfPrefix = "NCF*";
inline constexpr std::string_view kPutPrefix = "PUT*";

// The PUT line for a local file and a destination as the user typed it:
// PUT*, the path between double quotes, one blank, the destination with every
// ":" turned into "\".
std::string PutLine(const std::string& localPath, const std::string& destination);

// What a PUT line asks for, worked out from the text after "PUT*": a leading
// double quote dropped, the local path up to the next double quote (empty
// when there is none), and after it that quote and one more character (the
// blank the Put button writes) dropped, which leaves the destination; with no
// double quote at all only the first character is dropped. The file name is
// the local path's part after its last "\" or ":", or, since local paths here
// are written with "/", after its last "/".
struct PutCommand {
    std::string localPath;
    std::string destination;
    std::string fileName;
};
PutCommand ParsePutText(std::string_view text);
// \\SERVER\destination\file name: where the file goes on one server.
std::string PutTargetPath(const std::string& server, const PutCommand& put);

// The lines of a script file's bytes: CR LF, LF alone and CR alone all end a
// line; a final line end does not start another line. A UTF-8 byte-order mark
// at the start of the file is no part of its first line.
std::vector<std::string> SplitScriptLines(std::string_view bytes);
