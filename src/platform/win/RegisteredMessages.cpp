/*
 * Gives each message name one number that processes sharing a session folder agree on.
 * RegisterWindowMessageA looks in this process's cache first, then in a table file in that folder,
 * and falls back to a hash of the name when the table can't be used. The file is read and extended
 * under one exclusive lock, so two processes can't claim the same free number for different names.
 */
#include "platform/win/Messages.h"

#include "platform/lockfile/Ascii.h"
#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/Fd.h"
#include "platform/win/FileMapping.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/file.h>
#include <unistd.h>

namespace win {

namespace {

using lockfile::Fd;

// Needs no shared state, so each process gets the same number for a name, but two names may
// collide. The remainder runs from 0 to span - 1, which keeps the sum within both limits, the last
// included.
UINT HashedMessage(const std::string& upper) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : upper) {
        h ^= c;
        h *= 16777619u;
    }
    return kFirstRegisteredMessage + h % (kLastRegisteredMessage - kFirstRegisteredMessage + 1);
}

// "AB" becomes "4142". The result holds neither a space nor a line break, so a name can't upset
// the layout of its line.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The table: one line per name, "XXXX HEXNAME", the number in four hex digits
// and the upper-cased name hex-encoded (so any byte may stand in a name).
// A line that does not parse (a writer that died halfway) is passed over.
std::optional<UINT> TableMessage(const std::string& dir, const std::string& upper) {
    const std::string path = dir + "/messages";
    // A FIFO in the table's place would stall the read below for ever.
    const Fd fd(lockfile::OpenDataFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    if (!fd) return std::nullopt;
    // Held from before the read until after the append: a number seen as free must still be free
    // when it is written.
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return std::nullopt;
    // A read that fails keeps what came before it, as a table cut short would.
    std::string content;
    (void)lockfile::ReadToEnd(fd.get(), content);
    const std::string wanted = Hex(upper);
    std::map<UINT, bool> taken;
    std::optional<UINT> found;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.size() < 6 || line[4] != ' ') continue;
        char* stop = nullptr;
        const std::string digits = line.substr(0, 4);
        const unsigned long number = std::strtoul(digits.c_str(), &stop, 16);
        if (*stop || number < kFirstRegisteredMessage || number > kLastRegisteredMessage) continue;
        // Marked before the name is compared, so a line whose name was cut short still keeps its
        // number from being given out again.
        taken[static_cast<UINT>(number)] = true;
        if (line.compare(5, std::string::npos, wanted) == 0) found = static_cast<UINT>(number);
    }
    if (!found) {
        const UINT span = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
        UINT candidate = HashedMessage(upper);
        // Steps on from the hashed number, wrapping from last to first. The count ends the search
        // when every number is taken; the result then stays empty and the caller uses the hash.
        for (UINT tries = 0; tries < span && taken.count(candidate); ++tries)
            candidate = candidate == kLastRegisteredMessage ? kFirstRegisteredMessage : candidate + 1;
        if (!taken.count(candidate)) {
            char number[8];
            std::snprintf(number, sizeof number, "%04X", candidate);
            std::string line;
            // Ends a half-written last line first, or the new entry would be glued to it and lost
            // to later readers.
            if (!content.empty() && content.back() != '\n') line += '\n';
            line += number;
            line += ' ';
            line += wanted;
            line += '\n';
            if (::lseek(fd.get(), 0, SEEK_END) >= 0 && lockfile::WriteAll(fd.get(), line)) found = candidate;
        }
    }
    ::flock(fd.get(), LOCK_UN);
    return found;
}

std::mutex gRegisterMutex;
// Keyed by folder as well as name, so a changed session folder leads to a new lookup.
std::map<std::pair<std::string, std::string>, UINT> gRegistered;

} // namespace

UINT RegisterWindowMessageA(const char* name) {
    UINT number = 0;
    if (name && *name && std::strlen(name) <= 255) {
        const std::string upper = lockfile::UpperAscii(name);
        const std::string dir = SessionRuntimeDir();
        std::lock_guard lock(gRegisterMutex);
        auto key = std::make_pair(dir, upper);
        auto it = gRegistered.find(key);
        if (it != gRegistered.end()) {
            number = it->second;
        } else {
            std::optional<UINT> fromTable = dir.empty() ? std::nullopt : TableMessage(dir, upper);
            number = fromTable ? *fromTable : HashedMessage(upper);
            // A hashed fallback is kept too, so the name's number doesn't change within this
            // process if the table becomes usable later.
            gRegistered[key] = number;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    RecordCall({.function = "RegisterWindowMessageA", .text = name ? name : "", .result = number});
    return number;
}

} // namespace win
