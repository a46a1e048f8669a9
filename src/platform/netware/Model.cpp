// The network description: look-ups, the JSON form of network.json and of the
// per-server state files, and the consistency rules a network must keep.

#include "platform/netware/Store.h"

#include "platform/lockfile/Ascii.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstdio>
#include <unordered_set>

namespace nw::sim {

using detail::SameName;

// Finds servers and connections in a network and converts the network to and from its JSON text.
// Reading passes from bytes through QJsonDocument and Reader to Validate, and the caller's network
// is replaced only when all of them are content. Reader keeps the first problem it meets, so its
// steps can follow one another without a check after each, and the error is looked at once at the
// end. The writing functions use the same keys as Reader, so a field added on one side needs its
// counterpart on the other. Module lists and console log lines have smaller forms of their own.
Server* Network::FindServer(const std::string& name) {
    // The result points into the vector, so it must not be kept across a change that adds or
    // removes servers.
    for (auto& s : servers)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}
const Server* Network::FindServer(const std::string& name) const {
    // The non-const look-up only reads, so const is cast away here to share its loop, and the
    // result is const again.
    return const_cast<Network*>(this)->FindServer(name);
}
// The first match is the only one in a network that passed Validate, which allows one connection
// for each server.
Connection* Network::FindConnection(const std::string& server) {
    for (auto& c : workstation.connections)
        if (SameName(c.server, server)) return &c;
    return nullptr;
}
const Connection* Network::FindConnection(const std::string& server) const {
    return const_cast<Network*>(this)->FindConnection(server);
}
Connection* Network::FindHandle(NWCONN_HANDLE handle) {
    // 0 stands for no connection and is refused without a search.
    if (handle == 0) return nullptr;
    for (auto& c : workstation.connections)
        if (c.handle == handle) return &c;
    return nullptr;
}
// Null when no connection is marked; Validate allows at most one mark, so the order does not
// matter.
const Connection* Network::Primary() const {
    for (const auto& c : workstation.connections)
        if (c.primary) return &c;
    return nullptr;
}

namespace detail {

std::string Upper(std::string s) { return lockfile::UpperAscii(s); }

// Must agree with Upper: the look-ups compare with this function, while Validate finds duplicates
// by putting Upper of each name into a set.
bool SameName(const std::string& a, const std::string& b) { return lockfile::SameNoCase(a, b); }

// The pattern p must cover the whole of s; '*' stands for any run of characters, even none, and
// '?' for exactly one. Remembering the latest star is enough, because whatever an earlier star
// could take in addition the later one can take as well.
bool WildMatch(const char* p, const char* s) {
    // Iterative glob with one back-track point: linear in practice, no recursion
    // depth to worry about for a hostile pattern.
    const char* star = nullptr;
    const char* resume = nullptr;
    using lockfile::UpperAscii;
    while (*s) {
        if (*p == '*') {
            // The star first tries to match nothing; star and resume record where to begin again
            // if that fails.
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && UpperAscii(*p) == UpperAscii(*s))) {
            ++p;
            ++s;
        } else if (star) {
            // Lets the star take one more character and tries again. With "*AB" against "AAB", B
            // fails on the second A, resume moves from the first A to the second, and AB then
            // matches.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Once the text is used up, only stars may be left in the pattern: "A*" matches "A", but "A?"
    // does not.
    return *p == '\0';
}

namespace {

// Pads to eight digits, so 5 is written as 0x00000005, and uses more when the value needs them.
// The result is text in the JSON, and Reader::integer recognises it by its prefix.
QString hex32(std::uint64_t v) { return QString::asprintf("0x%08llX", static_cast<unsigned long long>(v)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Reads JSON, collecting the first problem with the place it was found.
class Reader {
public:
    // Empty as long as nothing has gone wrong; it doubles as the signal that stops list.
    std::string error;
    // Put in front of the next problem, as in "server ALPHA: ...". It stays in force until another
    // part sets it.
    std::string where;

    // Returns false in every case, so that a check can report and leave in one statement. Later
    // problems are dropped, as they may merely follow from the first.
    bool fail(const std::string& what) {
        if (error.empty()) error = where.empty() ? what : where + ": " + what;
        return false;
    }

    // Takes a JSON number, a decimal text or a text with 0x. A missing key counts as success, and
    // `out` changes only when a valid value was read.
    bool integer(const QJsonObject& o, const char* key, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return true; // keep the default
        std::int64_t n = 0;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // Out of range first: converting a double beyond what the integer
            // holds (1e300) is undefined.
            if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)))
                return fail(std::string(key) + " is out of range");
            // The conversion cuts off the fraction, so 1.5 becomes 1, differs from the original
            // and is refused.
            if (d != static_cast<double>(static_cast<std::int64_t>(d)))
                return fail(std::string(key) + " is not a whole number");
            n = static_cast<std::int64_t>(d);
        } else if (v.isString()) {
            bool ok = false;
            const QString t = v.toString().trimmed();
            // Without the prefix the base is fixed at 10, so "010" means ten; "0x10" means
            // sixteen.
            if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
                n = static_cast<std::int64_t>(t.mid(2).toULongLong(&ok, 16));
            else
                n = t.toLongLong(&ok, 10);
            if (!ok) return fail(std::string(key) + " is not a number: \"" + t.toStdString() + "\"");
        } else {
            return fail(std::string(key) + " is not a number");
        }
        // Needed for the text forms, which have not been compared with the range yet.
        if (n < lo || n > hi) return fail(std::string(key) + " is out of range");
        out = n;
        return true;
    }
    template <typename T>
    bool ranged(const QJsonObject& o, const char* key, std::int64_t lo, std::int64_t hi, T& out) {
        // Starting from the present value means that a missing key writes the default back
        // unchanged.
        std::int64_t n = static_cast<std::int64_t>(out);
        if (!integer(o, key, lo, hi, n)) return false;
        out = static_cast<T>(n);
        return true;
    }
    bool u32(const QJsonObject& o, const char* key, nuint32& out) { return ranged(o, key, 0, 0xFFFFFFFFLL, out); }
    bool u16(const QJsonObject& o, const char* key, nuint16& out) { return ranged(o, key, 0, 0xFFFFLL, out); }

    // Whether `key` gives a value to use, in `v`: one that is absent or null
    // keeps the default; one of another kind than `is` accepts is the problem
    // "KEY is not WHAT".
    bool given(const QJsonObject& o, const char* key, bool (QJsonValue::*is)() const, const char* what, QJsonValue& v) {
        v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return false;
        if ((v.*is)()) return true;
        fail(std::string(key) + " is not " + what);
        return false;
    }

    void text(const QJsonObject& o, const char* key, std::string& out) {
        QJsonValue v;
        if (given(o, key, &QJsonValue::isString, "a text", v)) out = v.toString().toStdString();
    }
    void flag(const QJsonObject& o, const char* key, bool& out) {
        QJsonValue v;
        if (given(o, key, &QJsonValue::isBool, "true or false", v)) out = v.toBool();
    }
    void object(const QJsonObject& o, const char* key, QJsonObject& out) {
        QJsonValue v;
        if (given(o, key, &QJsonValue::isObject, "an object", v)) out = v.toObject();
    }
    // A list whose every element `is` accepts, else "KEY holds something that is not WHAT".
    bool elements(const QJsonObject& o, const char* key, bool (QJsonValue::*is)() const, const char* what,
                  QJsonArray& out) {
        QJsonValue v;
        if (!given(o, key, &QJsonValue::isArray, "a list", v)) return false;
        for (const QJsonValue& e : v.toArray())
            if (!(e.*is)()) return fail(std::string(key) + " holds something that is not " + what);
        out = v.toArray();
        return true;
    }
    void texts(const QJsonObject& o, const char* key, std::vector<std::string>& out) {
        QJsonArray a;
        if (!elements(o, key, &QJsonValue::isString, "a text", a)) return;
        // A list that is given replaces the default as a whole, even when it is empty. A missing
        // or unsuitable one has already returned, with `out` as it was.
        out.clear();
        for (const QJsonValue& e : a) out.push_back(e.toString().toStdString());
    }

    // Each object of the list `key` read by `one` into a new element of `out`,
    // up to the first problem. With `named`, a problem names the element
    // ("connections[2]: ...").
    template <typename T, typename One>
    void list(const QJsonObject& o, const char* key, std::vector<T>& out, One one, bool named = false) {
        QJsonArray a;
        // The result needs no check: on failure `a` stays empty, so the loop does not run.
        elements(o, key, &QJsonValue::isObject, "an object", a);
        // The element that caused a problem is still appended before the loop ends, so `out` may
        // finish with one that is half read. Callers have to look at `error` before they use the
        // list.
        for (int i = 0; i < a.size() && error.empty(); ++i) {
            if (named) where = std::string(key) + "[" + std::to_string(i) + "]";
            T item;
            one(a[i].toObject(), item);
            out.push_back(std::move(item));
        }
    }

    void module(const QJsonObject& o, Module& m) {
        text(o, "name", m.name);
        text(o, "path", m.path);
        text(o, "args", m.args);
    }

    // ---- the parts of network.json ----
    void server(const QJsonObject& o, Server& s) {
        s.searchPath.clear(); // a null search path is an empty one
        text(o, "name", s.name);
        // From here on a problem names the server itself, for instance "server ALPHA", which is
        // easier to find in the file than "servers[3]".
        if (!s.name.empty()) where = "server " + s.name;
        u32(o, "objectId", s.objectId);
        // Without a version object this stays empty, and the three numbers below keep their
        // defaults.
        QJsonObject ver;
        object(o, "version", ver);
        u32(ver, "major", s.version.major);
        u32(ver, "minor", s.version.minor);
        u32(ver, "revision", s.version.revision);
        text(o, "tree", s.tree);
        u32(o, "dsVersion", s.dsVersion);
        u32(o, "serialNumber", s.serialNumber);
        u16(o, "appNumber", s.appNumber);
        u32(o, "maxPacketSize", s.maxPacketSize);
        u32(o, "distance", s.distance);
        list(o, "bindery", s.bindery, [this](const QJsonObject& e, KnownServer& k) {
            text(e, "name", k.name);
            u32(e, "objectId", k.objectId);
        });
        texts(o, "volumes", s.volumes);
        // texts treats a null key and an absent one alike, so contains has to tell them apart:
        // only an absent key gives the default path.
        if (o.contains(QLatin1String("searchPath")))
            texts(o, "searchPath", s.searchPath);
        else
            s.searchPath = {"SYS:SYSTEM"};
        list(o, "modules", s.modules, [this](const QJsonObject& e, Module& m) { module(e, m); });
        texts(o, "operators", s.operators);
    }

    void connection(const QJsonObject& o, Connection& c) {
        u32(o, "handle", c.handle);
        u32(o, "connRef", c.connRef);
        text(o, "server", c.server);
        u16(o, "connNumber", c.connNumber);
        text(o, "user", c.user);
        u32(o, "userId", c.userId);
        u32(o, "licenseState", c.licenseState);
        u32(o, "authState", c.authState);
        flag(o, "primary", c.primary);
        text(o, "loginTime", c.loginTime);
    }

    void workstation(const QJsonObject& root, Workstation& w) {
        where = "workstation";
        // A missing section is read as an empty object, so the fields below it keep their defaults
        // and raise no problem.
        QJsonObject ws, id;
        object(root, "workstation", ws);
        object(ws, "identity", id);
        text(id, "user", w.identity.user);
        text(id, "tree", w.identity.tree);
        u32(ws, "nextHandle", w.nextHandle);
        u32(ws, "nextConnRef", w.nextConnRef);
        list(ws, "connections", w.connections, [this](const QJsonObject& o, Connection& c) { connection(o, c); }, true);
    }

    void locale(const QJsonObject& o, Locale& l) {
        ranged(o, "country", 0, 0x7FFFFFFF, l.country);
        ranged(o, "codePage", 0, 0x7FFFFFFF, l.codePage);
        text(o, "decimalPoint", l.decimalPoint);
        text(o, "thousandsSep", l.thousandsSep);
        text(o, "currency", l.currency);
    }

    void fault(const QJsonObject& o, Fault& f) {
        text(o, "call", f.call);
        text(o, "server", f.server);
        // The range joins signed and unsigned 32-bit values, so a code may be given as a negative
        // number or as hex with its top bit set.
        integer(o, "code", -0x80000000LL, 0xFFFFFFFFLL, f.code);
        ranged(o, "count", -1, 0x7FFFFFFF, f.count);
    }

    void client(const QJsonObject& root, Client& c) {
        where = "client";
        QJsonObject cl, loc;
        object(root, "client", cl);
        texts(cl, "libraries", c.libraries);
        texts(cl, "missing", c.missing);
        object(cl, "locale", loc);
        locale(loc, c.locale);
        flag(cl, "callsInit", c.callsInit);
        flag(cl, "unicodeInit", c.unicodeInit);
        flag(cl, "unicodeFree", c.unicodeFree);
        list(cl, "faults", c.faults, [this](const QJsonObject& o, Fault& f) { fault(o, f); }, true);
    }
};

// Why `bytes` is no JSON, with the line and column an editor shows (counted
// in bytes up to the offset).
std::string syntaxError(const QByteArray& bytes, const QJsonParseError& pe) {
    const QByteArray before = bytes.left(pe.offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return "not valid JSON at line " + std::to_string(before.count('\n') + 1) + ", column " +
           std::to_string(pe.offset - lineStart + 1) + " (offset " + std::to_string(pe.offset) +
           "): " + pe.errorString().toStdString();
}

// Shared by network.json and the state files; Reader::module reads both back.
QJsonObject moduleJson(const Module& m) {
    return QJsonObject{{"name", Q(m.name)}, {"path", Q(m.path)}, {"args", Q(m.args)}};
}

QJsonArray textsJson(const std::vector<std::string>& v) {
    QJsonArray a;
    for (const auto& s : v) a.append(Q(s));
    return a;
}

QJsonValue codeJson(std::int64_t code) {
    // A negative code stays a plain number, since hex32 would turn -1 into sixteen F digits, which
    // could not be read as the same value within the limits of a 32-bit field.
    if (code < 0) return QJsonValue(static_cast<double>(code));
    return hex32(static_cast<std::uint64_t>(code));
}

bool badName(const std::string& n) {
    // Read as unsigned, because bytes from 0x80 up, as in UTF-8 names, could otherwise be negative
    // and count as control characters. The three separators are refused because paths of the form
    // SERVER\VOLUME:path could not be split again.
    for (unsigned char ch : n)
        if (ch < 0x20 || ch == '\\' || ch == '/' || ch == ':') return true;
    return false;
}

} // namespace

// Returns false with `error` set, or true with `out` replaced; a failure leaves `out` exactly as
// it was.
bool ParseNetwork(const QByteArray& bytes, Network& out, std::string& error) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = syntaxError(bytes, pe);
        return false;
    }
    if (!doc.isObject()) {
        error = "not a JSON object";
        return false;
    }
    const QJsonObject root = doc.object();
    Reader r;
    Network net;
    std::int64_t format = 1;
    // A missing format counts as 1. A format of 2 passes the range check and is then refused by
    // the next line as not known.
    r.integer(root, "format", 0, 1000, format);
    if (format != 1) r.fail("format " + std::to_string(format) + " is not known");
    // The sections are read even after a problem, which does no harm: the first one is kept, and
    // list reads no more elements once there is one.
    r.list(root, "servers", net.servers, [&r](const QJsonObject& o, Server& s) { r.server(o, s); }, true);
    r.workstation(root, net.workstation);
    r.client(root, net.client);
    // Run only on a network that was read without a problem, as a half-read one would break rules
    // for no reason of its own. The text is assigned directly because fail would put the last
    // place read in front of it.
    if (r.error.empty()) r.error = Validate(net);
    if (!r.error.empty()) {
        error = r.error;
        return false;
    }
    out = std::move(net);
    return true;
}

// Returns the first broken rule as text, or an empty text when the network keeps them all. The
// servers are checked first, because the connections are compared with the names collected there.
std::string Validate(const Network& net) {
    // Sets by hash, not by order: a network may hold tens of thousands of
    // servers and connections, and every reader checks it whole.
    std::unordered_set<std::string> names;
    names.reserve(net.servers.size());
    for (const auto& s : net.servers) {
        if (s.name.empty()) return "a server has no name";
        if (s.name.size() > 47) return "server " + s.name + ": name longer than 47 characters";
        if (badName(s.name)) return "server " + s.name + ": name holds \\, / or :";
        // Stored in upper case, so "Alpha" and "ALPHA" count as the same server, just as they do
        // for FindServer.
        if (!names.insert(Upper(s.name)).second) return "server " + s.name + " is listed twice";
        // Made anew for each server: two servers may both have a volume SYS, but one server may
        // not have it twice.
        std::unordered_set<std::string> vols;
        for (const auto& v : s.volumes) {
            if (v.empty() || v.size() > 15 || badName(v)) return "server " + s.name + ": bad volume name \"" + v + "\"";
            if (!vols.insert(Upper(v)).second) return "server " + s.name + ": volume " + v + " is listed twice";
        }
        std::unordered_set<nuint32> ids;
        for (const auto& k : s.bindery) {
            if (k.name.empty()) return "server " + s.name + ": a bindery entry has no name";
            // The scan continues after the entry with the ID it is given, so an
            // ID must name one entry and must not be the start value.
            if (k.objectId == 0 || k.objectId == 0xFFFFFFFFu || !ids.insert(k.objectId).second)
                return "server " + s.name + ": bindery entry " + k.name + " has a bad or repeated object ID";
        }
    }
    std::unordered_set<nuint32> handles, refs;
    std::unordered_set<std::string> connected;
    int primaries = 0;
    for (const auto& c : net.workstation.connections) {
        const std::string what = "connection to " + c.server;
        const std::string server = Upper(c.server);
        if (!names.count(server)) return what + ": no such server";
        // FindConnection returns the first match, so a second connection to the same server could
        // never be found by name.
        if (!connected.insert(server).second) return what + ": the workstation holds two";
        if (c.handle == 0 || !handles.insert(c.handle).second) return what + ": handle 0 or used twice";
        // 0 is where NWCCScanConnRefs starts, so a connection with that reference would never be
        // listed, and of two that share one only the first would be.
        if (c.connRef == 0 || !refs.insert(c.connRef).second) return what + ": reference 0 or used twice";
        if (c.primary) ++primaries;
    }
    if (primaries > 1) return "more than one primary connection";
    for (const auto& f : net.client.faults)
        if (f.call.empty()) return "a fault names no call";
    return "";
}

// Writes all fields, including those that hold their defaults, so the text does not depend on what
// Reader would fill in.
QByteArray SerializeNetwork(const Network& net) {
    QJsonArray servers;
    for (const auto& s : net.servers) {
        QJsonArray bindery, modules;
        for (const auto& k : s.bindery) bindery.append(QJsonObject{{"name", Q(k.name)}, {"objectId", hex32(k.objectId)}});
        for (const auto& m : s.modules) modules.append(moduleJson(m));
        // Object IDs and serial numbers are written as hex text and the other numbers as doubles,
        // which hold each 32-bit value exactly. Reader::integer accepts both forms.
        QJsonObject o{
            {"name", Q(s.name)},
            {"objectId", hex32(s.objectId)},
            {"version", QJsonObject{{"major", static_cast<double>(s.version.major)},
                                    {"minor", static_cast<double>(s.version.minor)},
                                    {"revision", static_cast<double>(s.version.revision)}}},
            {"tree", Q(s.tree)},
            {"dsVersion", static_cast<double>(s.dsVersion)},
            {"serialNumber", hex32(s.serialNumber)},
            {"appNumber", static_cast<double>(s.appNumber)},
            {"maxPacketSize", static_cast<double>(s.maxPacketSize)},
            {"distance", static_cast<double>(s.distance)},
            {"bindery", bindery},
            {"volumes", textsJson(s.volumes)},
            {"searchPath", textsJson(s.searchPath)},
            {"modules", modules},
            {"operators", textsJson(s.operators)},
        };
        servers.append(o);
    }
    QJsonArray conns;
    for (const auto& c : net.workstation.connections) {
        conns.append(QJsonObject{
            {"handle", hex32(c.handle)},
            {"connRef", hex32(c.connRef)},
            {"server", Q(c.server)},
            {"connNumber", static_cast<double>(c.connNumber)},
            {"user", Q(c.user)},
            {"userId", hex32(c.userId)},
            {"licenseState", static_cast<double>(c.licenseState)},
            {"authState", static_cast<double>(c.authState)},
            {"primary", c.primary},
            {"loginTime", Q(c.loginTime)},
        });
    }
    QJsonArray faults;
    for (const auto& f : net.client.faults)
        faults.append(QJsonObject{{"call", Q(f.call)}, {"server", Q(f.server)}, {"code", codeJson(f.code)},
                                  {"count", f.count}});
    const auto& l = net.client.locale;
    QJsonObject root{
        {"format", 1},
        {"servers", servers},
        {"workstation",
         QJsonObject{{"identity", QJsonObject{{"user", Q(net.workstation.identity.user)},
                                              {"tree", Q(net.workstation.identity.tree)}}},
                     {"nextHandle", hex32(net.workstation.nextHandle)},
                     {"nextConnRef", hex32(net.workstation.nextConnRef)},
                     {"connections", conns}}},
        {"client",
         QJsonObject{{"libraries", textsJson(net.client.libraries)},
                     {"missing", textsJson(net.client.missing)},
                     {"locale", QJsonObject{{"country", l.country}, {"codePage", l.codePage},
                                            {"decimalPoint", Q(l.decimalPoint)}, {"thousandsSep", Q(l.thousandsSep)},
                                            {"currency", Q(l.currency)}}},
                     {"callsInit", net.client.callsInit},
                     {"unicodeInit", net.client.unicodeInit},
                     {"unicodeFree", net.client.unicodeFree},
                     {"faults", faults}}},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Reads one server's state file. As with ParseNetwork, `out` is replaced only on success.
bool ParseModules(const QByteArray& bytes, std::vector<Module>& out, std::string& error) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "not a valid state file";
        return false;
    }
    Reader r;
    std::vector<Module> list;
    // A file without a "modules" key is no error and gives an empty list, which means that nothing
    // is loaded.
    r.list(doc.object(), "modules", list, [&r](const QJsonObject& o, Module& m) { r.module(o, m); });
    if (!r.error.empty()) {
        error = r.error;
        return false;
    }
    out = std::move(list);
    return true;
}

QByteArray SerializeModules(const std::vector<Module>& modules) {
    QJsonArray a;
    for (const auto& m : modules) a.append(moduleJson(m));
    // Compact output holds no line breaks, so the whole state is a single line that ends with the
    // line feed added here.
    return QJsonDocument(QJsonObject{{"modules", a}}).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray FormatLogLine(const ConsoleLine& line) {
    // Tabs separate the fields and a line feed ends the entry, so either one inside a text would
    // shift the columns or split the entry. They become blanks, and ParseLogLine cannot bring them
    // back.
    auto clean = [](const std::string& s) {
        std::string t = s;
        for (char& ch : t)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        return QByteArray::fromStdString(t);
    };
    char code[16];
    // Four digits are the minimum, so 5 is written as 0005; a 32-bit code needs at most eight,
    // which leaves room in the buffer.
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(line.code));
    return clean(line.time) + '\t' + clean(line.user) + '\t' + code + '\t' + clean(line.text) + '\t' +
           clean(line.ncf) + '\n';
}

// The reverse of FormatLogLine. It fills `line` as it goes, so after a false result some fields
// may already be overwritten and none should be used.
bool ParseLogLine(const QByteArray& bytes, ConsoleLine& line) {
    // The entry is expected without its line feed, which would otherwise end up in the last field.
    const QList<QByteArray> f = bytes.split('\t');
    // The first four fields are required; the NCF path is the fifth and is left empty when the
    // entry has none.
    if (f.size() < 4) return false;
    bool ok = false;
    line.time = f[0].toStdString();
    line.user = f[1].toStdString();
    // Base 16 matches the way the code is written, so "00FF" gives 255. An empty field or one with
    // other characters makes the entry invalid.
    line.code = f[2].toUInt(&ok, 16);
    if (!ok) return false;
    line.text = f[3].toStdString();
    line.ncf = f.size() > 4 ? f[4].toStdString() : std::string();
    return true;
}

} // namespace detail
} // namespace nw::sim
