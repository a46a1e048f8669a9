#pragma once
// The simulated network's values in failure messages by their fields, found
// by argument lookup wherever GoogleTest prints one (alone, in a list, or as
// a field of a table row).

#include "platform/netware/nwsim.h"
#include "support/Printers.h"

#include <ostream>

namespace nw::sim {

inline void PrintTo(const KnownServer& s, std::ostream* os) {
    vtest::PrintFields(os)("name", s.name)("objectId", s.objectId);
}
inline void PrintTo(const Module& m, std::ostream* os) {
    vtest::PrintFields(os)("name", m.name)("path", m.path)("args", m.args);
}
inline void PrintTo(const Identity& i, std::ostream* os) { vtest::PrintFields(os)("user", i.user)("tree", i.tree); }
inline void PrintTo(const Connection& c, std::ostream* os) {
    vtest::PrintFields(os)("server", c.server)("handle", c.handle)("connRef", c.connRef)("connNumber", c.connNumber)
        ("user", c.user)("authState", c.authState)("licenseState", c.licenseState)("primary", c.primary)
        ("loginTime", c.loginTime);
}
inline void PrintTo(const Workstation& w, std::ostream* os) {
    vtest::PrintFields(os)("identity", w.identity)("connections", w.connections)("nextHandle", w.nextHandle)
        ("nextConnRef", w.nextConnRef);
}
inline void PrintTo(const Fault& f, std::ostream* os) {
    vtest::PrintFields(os)("call", f.call)("server", f.server)("code", f.code)("count", f.count);
}

} // namespace nw::sim
