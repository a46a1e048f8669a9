#include "platform/win/RegFile.h"

#include "platform/lockfile/Ascii.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace win {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// regedit wraps hex data so that no line runs past 80 columns; continuation
// lines start with two blanks and carry 25 bytes each.
constexpr std::size_t kWrapColumn = 77;

// The file is decoded into 16-bit units first, whatever its encoding, so one
// parser serves all three. An 8-bit file maps each byte to the unit of the
// same number; a UTF-8 file maps code points; anything above U+00FF becomes
// U+FFFD, which no name or string may contain.
using Units = std::u16string;
using UnitView = std::u16string_view;
constexpr char16_t kUnmappable = 0xFFFD;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

UnitView trim(UnitView s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

UnitView trimLeft(UnitView s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Back to 8 bits; nullopt when a unit has no byte of its own.
std::optional<std::string> narrow(UnitView s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c > 0xFF) return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
}

Units decodeUtf8(std::string_view b) {
    Units out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const auto c = static_cast<unsigned char>(b[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out += kUnmappable;
            ++i;
            continue;
        }
        bool ok = i + static_cast<std::size_t>(extra) < b.size();
        std::size_t j = 1;
        for (; ok && j <= static_cast<std::size_t>(extra); ++j) {
            const auto d = static_cast<unsigned char>(b[i + j]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            // Resynchronise at the byte after the lead; what follows is read afresh.
            out += kUnmappable;
            ++i;
            continue;
        }
        // Three- and four-byte sequences never stand for a character below U+0800.
        out += (extra <= 1 && cp <= 0xFF) ? static_cast<char16_t>(cp) : kUnmappable;
        i += 1 + extra;
    }
    return out;
}

std::optional<Units> decode(std::string_view b, std::string& why) {
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
        b.remove_prefix(2);
        if (b.size() % 2 != 0) {
            why = "UTF-16 file with an odd number of bytes";
            return std::nullopt;
        }
        Units out(b.size() / 2, u'\0');
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                           (static_cast<unsigned char>(b[2 * i + 1]) << 8));
        return out;
    }
    if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
        static_cast<unsigned char>(b[2]) == 0xBF)
        return decodeUtf8(b.substr(3));
    Units out(b.size(), u'\0');
    for (std::size_t i = 0; i < b.size(); ++i) out[i] = static_cast<unsigned char>(b[i]);
    return out;
}

std::vector<UnitView> splitLines(const Units& text) {
    std::vector<UnitView> lines;
    UnitView rest(text);
    while (true) {
        const auto nl = rest.find(u'\n');
        UnitView line = rest.substr(0, nl);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == UnitView::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

// A quoted text starting at s[0] == '"': \\ and \" stand for \ and ", any
// other backslash is itself. Returns the text and the position after the
// closing quote.
std::optional<std::pair<Units, std::size_t>> parseQuoted(UnitView s) {
    Units out;
    std::size_t i = 1;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'"') return std::make_pair(out, i + 1);
        if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return std::nullopt;
}

bool startsWithNoCase(UnitView s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (s[i] > 0x7F || lockfile::LowerAscii(static_cast<char>(s[i])) != word[i]) return false;
    }
    return true;
}

// A number of at most `maxDigits` hex digits (at least one).
std::optional<std::uint32_t> hexNumber(UnitView digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    std::uint32_t v = 0;
    for (char16_t c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

std::optional<std::string> parseHexList(UnitView s) {
    std::string out;
    if (trim(s).empty()) return out;
    while (true) {
        const auto comma = s.find(u',');
        const auto v = hexNumber(trim(s.substr(0, comma)), 2);
        if (!v) return std::nullopt;
        out += static_cast<char>(*v);
        if (comma == UnitView::npos) return out;
        s.remove_prefix(comma + 1);
    }
}

bool isTextType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::string hexByte(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    return {digits[c >> 4], digits[c & 0xF]};
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool quotable(const RegValue& v) {
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != '\0') return false;
    return std::all_of(v.data.begin(), v.data.end() - 1, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto sep = path.find('\\');
        parts.push_back(path.substr(0, sep));
        if (sep == std::string_view::npos) return parts;
        path.remove_prefix(sep + 1);
    }
}

// Whether `path` is `ancestor` itself or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view ancestor) {
    if (path.size() < ancestor.size()) return false;
    if (!SameName(path.substr(0, ancestor.size()), ancestor)) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// A name below an owner (a key below its parent, a value in its key), spelt
// without case: the look-up key of the indexes below.
struct OwnedName {
    std::size_t owner;
    std::string name;
    bool operator==(const OwnedName&) const = default;
};

struct OwnedNameHash {
    std::size_t operator()(const OwnedName& n) const noexcept {
        return std::hash<std::string>()(n.name) ^ (n.owner * 0x9E3779B97F4A7C15ull);
    }
};

// The hive as a file builds it, line after line, giving what the same edits
// made on a RegHive one by one give: keys in the order first written, a value
// keeping the place and spelling of its first write and the data of its last.
// A file may hold any number of keys and values, so nothing here walks what
// was read so far: keys and values are found through indexes by name, and a
// deletion only marks what it removes, each key or value once.
class HiveBuilder {
public:
    HiveBuilder() { FNodes.emplace_back(); }

    // The section of `path`, added when missing; returns its key.
    std::size_t AddKey(std::string_view path) {
        std::vector<std::size_t> chain;  // the node of each leading part of the path
        std::size_t node = kRoot;
        for (std::string_view part : components(path)) {
            auto [it, added] = FChildren.try_emplace(OwnedName{node, lockfile::LowerAscii(part)}, FNodes.size());
            if (added) FNodes.emplace_back();
            node = it->second;
            chain.push_back(node);
        }
        if (FNodes[node].key != kNone) return FNodes[node].key;
        // Each leading part is spelt as the first key at or below it spells it.
        std::string spelt;
        std::size_t done = 0;
        std::size_t depth = 0;
        for (std::string_view part : components(path)) {
            const std::size_t first = firstAliveBelow(chain[depth++]);
            if (done > 0) spelt += '\\';
            spelt += first == kNone ? part : std::string_view(FKeys[first].path).substr(done, part.size());
            done += part.size() + 1;
        }
        const std::size_t key = FKeys.size();
        FKeys.push_back({std::move(spelt), node, true, {}, {}});
        for (std::size_t n : chain) FNodes[n].below.push_back(key);
        FNodes[node].key = key;
        return key;
    }

    // Removes the key and every key below it.
    void DeleteKey(std::string_view path) {
        std::size_t node = kRoot;
        for (std::string_view part : components(path)) {
            const auto it = FChildren.find(OwnedName{node, lockfile::LowerAscii(part)});
            if (it == FChildren.end()) return;  // nothing was ever written there
            node = it->second;
        }
        Node& n = FNodes[node];
        for (; n.first < n.below.size(); ++n.first) {
            Key& k = FKeys[n.below[n.first]];
            if (!k.alive) continue;
            k.alive = false;
            FNodes[k.node].key = kNone;
        }
    }

    void SetValue(std::size_t key, std::string name, std::uint32_t type, std::string data) {
        Key& k = FKeys[key];
        auto [it, added] = FValues.try_emplace(OwnedName{key, lockfile::LowerAscii(name)}, k.values.size());
        if (!added) {
            RegValue& v = k.values[it->second];
            v.type = type;
            v.data = std::move(data);
            return;
        }
        k.values.push_back({std::move(name), type, std::move(data)});
        k.aliveValues.push_back(true);
    }

    void DeleteValue(std::size_t key, std::string_view name) {
        const auto it = FValues.find(OwnedName{key, lockfile::LowerAscii(name)});
        if (it == FValues.end()) return;
        FKeys[key].aliveValues[it->second] = false;
        FValues.erase(it);
    }

    RegHive Take() {
        RegHive hive;
        for (Key& k : FKeys) {
            if (!k.alive) continue;
            RegKey& out = hive.keys.emplace_back(RegKey{std::move(k.path), {}});
            for (std::size_t i = 0; i < k.values.size(); ++i)
                if (k.aliveValues[i]) out.values.push_back(std::move(k.values[i]));
        }
        return hive;
    }

private:
    static constexpr std::size_t kRoot = 0;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Key {
        std::string path;
        std::size_t node;  // the node of its path
        bool alive;
        std::vector<RegValue> values;
        std::vector<bool> aliveValues;
    };
    // One path, spelt without case.
    struct Node {
        std::vector<std::size_t> below;  // the keys at or below it, in the order written
        std::size_t first = 0;           // below[first] is the first that may still be alive
        std::size_t key = kNone;         // the key of exactly this path while it is alive
    };

    std::size_t firstAliveBelow(std::size_t node) {
        Node& n = FNodes[node];
        while (n.first < n.below.size() && !FKeys[n.below[n.first]].alive) ++n.first;
        return n.first < n.below.size() ? n.below[n.first] : kNone;
    }

    std::vector<Key> FKeys;
    std::vector<Node> FNodes;
    std::unordered_map<OwnedName, std::size_t, OwnedNameHash> FChildren;  // (node, part) -> node
    std::unordered_map<OwnedName, std::size_t, OwnedNameHash> FValues;    // (key, name) -> index in its values
};

// The lines of a file after its header, one after another: a section, a
// value, a comment or a blank line each, but for hex data, which may go on
// over the lines after its own. Each piece returns false with the reason
// (fail) for a line that does not read.
class LineParser {
public:
    LineParser(const std::vector<UnitView>& lines, bool wideText) : FLines(lines), FWideText(wideText) {}

    bool Parse() {
        for (FAt = 1; FAt < FLines.size(); ++FAt) {
            const UnitView line = trim(FLines[FAt]);
            if (line.empty() || line.front() == u';') continue;
            if (!(line.front() == u'[' ? section(line) : value(line))) return false;
        }
        return true;
    }
    // The line the reason is about, counted from 1.
    std::size_t LineNo() const { return FAt + 1; }
    const std::string& Why() const { return FWhy; }
    RegHive Take() { return FHive.Take(); }

private:
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

    bool fail(const char* reason) {
        FWhy = reason;
        return false;
    }

    // "[KEY]" opens the key's section (adding the key); "[-KEY]" deletes the
    // key and everything below it, and no value may follow until the next
    // section.
    bool section(UnitView line) {
        if (line.size() < 2 || line.back() != u']') return fail("section without closing bracket");
        UnitView inner = line.substr(1, line.size() - 2);
        const bool deletion = !inner.empty() && inner.front() == u'-';
        if (deletion) inner.remove_prefix(1);
        const auto path = narrow(inner);
        if (!path) return fail("key name with a character outside 8-bit text");
        if (!IsStorableKeyPath(*path)) return fail("invalid key name");
        if (deletion) {
            FHive.DeleteKey(*path);
            FCurrent = kNoSection;
        } else {
            FCurrent = FHive.AddKey(*path);
        }
        return true;
    }

    // "NAME"=DATA or @=DATA (the default value); =- deletes the value.
    bool value(UnitView line) {
        if (line.front() != u'"' && line.front() != u'@') return fail("unrecognised line");
        if (FCurrent == kNoSection) return fail("value outside a key section");
        std::string name;
        std::size_t pos = 1;
        if (line.front() == u'"') {
            const auto q = parseQuoted(line);
            if (!q) return fail("value name without closing quote");
            const auto n = narrow(q->first);
            if (!n) return fail("value name with a character outside 8-bit text");
            name = *n;
            pos = q->second;
        }
        if (!IsStorableValueName(name)) return fail("invalid value name");
        UnitView rest = trimLeft(line.substr(pos));
        if (rest.empty() || rest.front() != u'=') return fail("value without '='");
        rest = trim(rest.substr(1));
        if (rest == UnitView(u"-")) {
            FHive.DeleteValue(FCurrent, name);
            return true;
        }
        std::uint32_t type = REG_NONE;
        std::string data;
        if (!valueData(rest, type, data)) return false;
        FHive.SetValue(FCurrent, std::move(name), type, std::move(data));
        return true;
    }

    bool valueData(UnitView rest, std::uint32_t& type, std::string& data) {
        if (!rest.empty() && rest.front() == u'"') return quotedText(rest, type, data);
        if (startsWithNoCase(rest, "dword:")) return dword(rest.substr(6), type, data);
        if (startsWithNoCase(rest, "hex")) return hexBytes(rest.substr(3), type, data);
        return fail("unrecognised value data");
    }

    // "TEXT": a REG_SZ with its terminating zero.
    bool quotedText(UnitView rest, std::uint32_t& type, std::string& data) {
        const auto q = parseQuoted(rest);
        if (!q || q->second != rest.size()) return fail("malformed quoted value");
        auto text = narrow(q->first);
        if (!text) return fail("text with a character outside 8-bit text");
        type = REG_SZ;
        data = std::move(*text) + '\0';
        return true;
    }

    // dword:DIGITS, up to eight hex digits, stored little-endian.
    bool dword(UnitView digits, std::uint32_t& type, std::string& data) {
        const auto v = hexNumber(digits, 8);
        if (!v) return fail("malformed dword value");
        type = REG_DWORD;
        data.assign(4, '\0');
        for (int b = 0; b < 4; ++b) data[b] = static_cast<char>((*v >> (8 * b)) & 0xFF);
        return true;
    }

    // hex:BYTES (REG_BINARY) or hex(TYPE):BYTES, the list going on over the
    // next line after each trailing backslash. Text types of a version-5.00
    // file are UTF-16LE, carried back into our bytes.
    bool hexBytes(UnitView rest, std::uint32_t& type, std::string& data) {
        type = REG_BINARY;
        if (!rest.empty() && rest.front() == u'(') {
            const auto close = rest.find(u')');
            if (close == UnitView::npos) return fail("malformed hex type");
            const auto number = hexNumber(rest.substr(1, close - 1), 8);
            if (!number) return fail("malformed hex type");
            type = *number;
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != u':') return fail("hex data without ':'");
        rest.remove_prefix(1);
        Units list(rest);
        while (!list.empty() && list.back() == u'\\') {
            list.pop_back();
            if (FAt + 1 >= FLines.size()) return fail("continuation at the end of the file");
            ++FAt;
            list += trim(FLines[FAt]);
        }
        auto bytes = parseHexList(list);
        if (!bytes) return fail("malformed hex bytes");
        if (!FWideText || !isTextType(type)) {
            data = std::move(*bytes);
            return true;
        }
        // Each UTF-16 unit must be one of our bytes.
        if (bytes->size() % 2 != 0) return fail("UTF-16 text with an odd number of bytes");
        for (std::size_t b = 0; b < bytes->size(); b += 2) {
            if ((*bytes)[b + 1] != '\0') return fail("text with a character outside 8-bit text");
            data += (*bytes)[b];
        }
        return true;
    }

    const std::vector<UnitView>& FLines;
    const bool FWideText;
    std::size_t FAt = 0;                // the line being read
    std::size_t FCurrent = kNoSection;  // the key values go to
    std::string FWhy;
    HiveBuilder FHive;
};

} // namespace

bool SameName(std::string_view a, std::string_view b) { return lockfile::SameNoCase(a, b); }

const RegValue* RegKey::FindValue(std::string_view name) const {
    for (const auto& v : values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
    for (auto& v : values) {
        if (SameName(v.name, name)) {
            v.type = type;
            v.data = std::move(data);
            return;
        }
    }
    values.push_back({std::string(name), type, std::move(data)});
}

bool RegKey::DeleteValue(std::string_view name) {
    const auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return SameName(v.name, name); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

const RegKey* RegHive::FindKey(std::string_view path) const {
    for (const auto& k : keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

RegKey* RegHive::FindKey(std::string_view path) {
    return const_cast<RegKey*>(static_cast<const RegHive*>(this)->FindKey(path));
}

bool RegHive::KeyExists(std::string_view path) const {
    return std::any_of(keys.begin(), keys.end(), [&](const RegKey& k) { return isAtOrBelow(k.path, path); });
}

RegKey& RegHive::AddKey(std::string_view path) {
    if (RegKey* k = FindKey(path)) return *k;
    // Spell each leading part the way the hive first spelt it.
    std::string spelt;
    std::size_t done = 0;
    for (std::string_view part : components(path)) {
        const std::size_t end = done + part.size();
        std::string_view prefix = path.substr(0, end);
        std::string_view chosen = part;
        for (const auto& k : keys) {
            if (isAtOrBelow(k.path, prefix)) {
                chosen = std::string_view(k.path).substr(done, part.size());
                break;
            }
        }
        if (done > 0) spelt += '\\';
        spelt += chosen;
        done = end + 1;
    }
    keys.push_back({spelt, {}});
    return keys.back();
}

bool RegHive::DeleteKey(std::string_view path) {
    const std::string gone(path);  // `path` may point into a key that is erased
    const auto before = keys.size();
    std::erase_if(keys, [&](const RegKey& k) { return isAtOrBelow(k.path, gone); });
    return keys.size() != before;
}

bool IsStorableValueName(std::string_view name) {
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool IsStorableKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '-' || !IsStorableValueName(path)) return false;
    for (std::string_view part : components(path))
        if (part.empty()) return false;
    return true;
}

std::optional<RegHive> ParseRegFile(std::string_view bytes, std::string* error) {
    const auto fail = [&](std::size_t lineNo, const std::string& reason) -> std::optional<RegHive> {
        if (error) *error = lineNo ? "line " + std::to_string(lineNo) + ": " + reason : reason;
        return std::nullopt;
    };
    if (bytes.empty()) return RegHive{};
    std::string why;
    const auto text = decode(bytes, why);
    if (!text) return fail(0, why);
    const std::vector<UnitView> lines = splitLines(*text);

    const UnitView header = trim(lines[0]);
    bool wideText;
    if (header == UnitView(u"Windows Registry Editor Version 5.00"))
        wideText = true;
    else if (header == UnitView(u"REGEDIT4"))
        wideText = false;
    else
        return fail(1, "not a registry file header");

    LineParser parser(lines, wideText);
    if (!parser.Parse()) return fail(parser.LineNo(), parser.Why());
    return parser.Take();
}

std::string FormatRegFile(const RegHive& hive) {
    std::string out(kHeader5);
    out += "\r\n\r\n";
    for (const auto& key : hive.keys) {
        out += '[';
        out += key.path;
        out += "]\r\n";
        for (const auto& v : key.values) {
            std::string line = v.name.empty() ? std::string("@") : quote(v.name);
            line += '=';
            if (v.type == REG_DWORD && v.data.size() == 4) {
                std::uint32_t n = 0;
                for (int b = 3; b >= 0; --b) n = (n << 8) | static_cast<unsigned char>(v.data[b]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(n));
                line += buf;
            } else if (quotable(v)) {
                line += quote(std::string_view(v.data).substr(0, v.data.size() - 1));
            } else {
                if (v.type == REG_BINARY) {
                    line += "hex:";
                } else {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
                    line += buf;
                }
                std::string bytes;
                if (isTextType(v.type)) {
                    for (char c : v.data) {
                        bytes += c;
                        bytes += '\0';
                    }
                } else {
                    bytes = v.data;
                }
                std::size_t col = line.size();
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    line += hexByte(static_cast<unsigned char>(bytes[i]));
                    if (i + 1 == bytes.size()) break;
                    line += ',';
                    col += 3;
                    if (col >= kWrapColumn) {
                        line += "\\\r\n  ";
                        col = 2;
                    }
                }
            }
            out += line;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

} // namespace win
