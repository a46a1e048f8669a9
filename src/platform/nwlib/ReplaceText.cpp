#include "platform/nwlib/ReplaceText.h"

#include "platform/lockfile/Ascii.h"

#include <array>


namespace nwlib {
namespace {

using lockfile::UpperAscii;

// Equal lengths: a replacement never moves the rest of the text, so the steps
// can overwrite in place. A match may start inside an earlier replacement, which
// is why each step compares against the buffer as already rewritten.
std::string replaceInPlace(std::string_view S, const std::string& oldU, std::string_view New) {
    std::string buf(S);
    const std::size_t n = buf.size();
    const std::size_t len = oldU.size();
    if (len == 1) {
        // One byte for one: a translation table makes it a single branch-free pass.
        std::array<unsigned char, 256> map{};
        for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
        const auto a = static_cast<unsigned char>(oldU[0]);
        map[a] = static_cast<unsigned char>(New[0]);
        if (a >= 'A' && a <= 'Z') map[a + ('a' - 'A')] = static_cast<unsigned char>(New[0]);
        for (char& c : buf) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
        return buf;
    }
    for (std::size_t p = 0; p + len <= n; ++p) {
        std::size_t k = 0;
        while (k < len && UpperAscii(buf[p + k]) == oldU[k]) ++k;
        if (k == len) buf.replace(p, len, New);
    }
    return buf;
}

// Unequal lengths, streamed: `out` holds the characters the scan has passed,
// and the text still ahead is `pending` (inserted text not yet passed, from
// `pendingAt`) followed by the untouched rest of S from `rest`. Each step
// compares at the head of what is ahead, replaces there on a match, then passes
// one character. This is the literal delete-and-insert procedure without moving
// the whole tail on every hit.
std::string replaceStreamed(std::string_view S, const std::string& oldU, std::string_view New) {
    const std::size_t n = S.size();
    const std::size_t len = oldU.size();
    std::string out;
    out.reserve(n + n / 4);
    std::string pending;
    std::size_t pendingAt = 0;
    std::size_t rest = 0;

    auto aheadSize = [&] { return (pending.size() - pendingAt) + (n - rest); };
    auto aheadAt = [&](std::size_t k) -> char {
        const std::size_t inPending = pending.size() - pendingAt;
        return k < inPending ? pending[pendingAt + k] : S[rest + (k - inPending)];
    };
    auto dropAhead = [&](std::size_t count) {
        const std::size_t inPending = pending.size() - pendingAt;
        if (count <= inPending) {
            pendingAt += count;
        } else {
            pendingAt = pending.size();
            rest += count - inPending;
        }
    };

    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t avail = aheadSize();
        if (avail >= len) {
            std::size_t k = 0;
            while (k < len && UpperAscii(aheadAt(k)) == oldU[k]) ++k;
            if (k == len) {
                dropAhead(len);
                std::string merged;
                merged.reserve(New.size() + pending.size() - pendingAt);
                merged.append(New);
                merged.append(pending, pendingAt, std::string::npos);
                pending.swap(merged);
                pendingAt = 0;
            }
        }
        // Pass one character; past the end of the text a step has nothing to
        // pass (the text may have shrunk below the step count).
        if (aheadSize() == 0) break;
        out += aheadAt(0);
        dropAhead(1);
    }
    out.append(pending, pendingAt, std::string::npos);
    out.append(S.substr(rest));
    return out;
}

} // namespace

std::string ReplaceText(std::string_view S, std::string_view Old, std::string_view New) {
    const std::string oldU = UpperAscii(Old);
    if (!Old.empty() && Old.size() == New.size()) return replaceInPlace(S, oldU, New);
    return replaceStreamed(S, oldU, New);
}

} // namespace nwlib
