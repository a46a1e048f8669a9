// Script lines as the runner reads them: arbitrary bytes split into lines, and
// every PUT line worked out into the local path, the destination, the file
// name and the target path on a server. Nothing may crash; a line holds no
// line end and the lines give the bytes back; the target path always starts
// with \\SERVER\ and ends with the file name; the file name never holds a
// "\", ":" or "/"; the destination is what the line ends with. A PUT line the
// Put button writes gives back its local path and its destination with every
// ":" turned into "\".

#include "scripts/scriptform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The lines split off the bytes, read the other way round: line ends made
// one kind, the lines joined by it, and a final line end after the last line.
void checkLines(std::string_view bytes, const std::vector<std::string>& lines) {
    std::string normal;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            normal += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            normal += bytes[i];
        }
    }
    std::string joined;
    for (const auto& l : lines) {
        if (l.find_first_of("\r\n") != std::string::npos) fail("a script line holds a line end", l);
        joined += l;
        joined += '\n';
    }
    if (!normal.empty() && normal.back() != '\n') normal += '\n';
    if (joined != normal) fail("the script lines do not give the bytes back", bytes);
}

void checkPut(const std::string& server, std::string_view line) {
    const std::string_view text = line.substr(kPutPrefix.size());
    const PutCommand put = ParsePutText(text);
    if (put.fileName.find_first_of("\\:/") != std::string::npos) fail("a file name holds a separator", line);
    if (!EndsWith(put.localPath, put.fileName)) fail("the file name is not the end of the local path", line);
    if (put.localPath.find('"') != std::string::npos) fail("a local path holds a double quote", line);
    if (!EndsWith(line, put.destination)) fail("the destination is not the end of the line", line);
    // Between the prefix, the local path and the destination stand at most
    // the two quotes and the blank.
    const std::size_t rest = text.size() - put.localPath.size() - put.destination.size();
    if (put.localPath.size() + put.destination.size() > text.size() || rest > 3)
        fail("a PUT line loses more than its quotes and blank", line);

    const std::string target = PutTargetPath(server, put);
    if (!StartsWith(target, "\\\\" + server + "\\")) fail("a target path does not start with the server", line);
    if (!EndsWith(target, "\\" + put.fileName)) fail("a target path does not end with the file name", line);
}

// The line the Put button writes for a local path (written with "/" here, and
// never holding a double quote: the file dialog gives none) and a destination.
void checkPutLine(std::string_view seed) {
    std::string local(seed.substr(0, seed.find(' ')));
    local.erase(std::remove(local.begin(), local.end(), '"'), local.end());
    const std::string destination(seed.find(' ') == std::string_view::npos ? std::string_view() : seed.substr(seed.find(' ') + 1));
    const std::string line = PutLine(local, destination);
    if (!StartsWith(line, kPutPrefix)) fail("a written PUT line does not start with PUT*", line);
    const PutCommand put = ParsePutText(std::string_view(line).substr(kPutPrefix.size()));
    std::string want = destination;
    std::replace(want.begin(), want.end(), ':', '\\');
    if (put.localPath != local) fail("a written PUT line gives another local path", line);
    if (put.destination != want) fail("a written PUT line gives another destination", line);
    checkPut("FS1", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitScriptLines(bytes);
    checkLines(bytes, lines);

    // The servers a run goes over: names as the list holds them, and the
    // first line as one more, whatever it holds.
    std::vector<std::string> servers{"FS1", "HQ-FS1", "PLANT-FS1"};
    if (!lines.empty()) servers.push_back(lines.front());
    for (const auto& line : lines) {
        if (StartsWith(line, kPutPrefix))
            for (const auto& server : servers) checkPut(server, line);
        checkPutLine(line);
    }
    return 0;
}
