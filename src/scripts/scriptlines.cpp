#include "scripts/scriptlines.h"

#include "platform/nwlib/ReplaceText.h"

#include <algorithm>

std::string PutLine(const std::string& localPath, const std::string& destination) {
    return std::string(kPutPrefix) + '"' + localPath + "\" " + nwlib::ReplaceText(destination, ":", "\\");
}

PutCommand ParsePutText(std::string_view text) {
    PutCommand put;
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    const std::size_t quote = text.find('"');
    if (quote != std::string_view::npos) put.localPath = std::string(text.substr(0, quote));
    const std::size_t cut = quote != std::string_view::npos ? quote + 2 : 1;
    put.destination = std::string(text.substr(std::min(cut, text.size())));
    const std::size_t sep = put.localPath.find_last_of("\\:/");
    put.fileName = sep == std::string::npos ? put.localPath : put.localPath.substr(sep + 1);
    return put;
}

std::string PutTargetPath(const std::string& server, const PutCommand& put) {
    return "\\\\" + server + "\\" + put.destination + "\\" + put.fileName;
}

std::vector<std::string> SplitScriptLines(std::string_view bytes) {
    // Editors that save "UTF-8" often begin the file with the mark; nobody can
    // see it, and left in place it keeps the first line from starting with its
    // command, so that line would be skipped without a trace.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}
