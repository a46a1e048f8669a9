// The client calls one by one: their main path and every way they fail.

#include "NetFixture.h"
#include "support/Printers.h"

#include <cstring>

using namespace nw;
using nettest::NetFixture;

namespace {

// ---- calls on a connection ------------------------------------------------------------

struct HandleCall {
    // The name is used three ways: as the key for CallAvailable, AddFault and AddMissingCall, as
    // the suffix of the test name, and in failure messages. It must therefore be spelled exactly
    // as the client spells the call.
    const char* name;
    const char* library;
    std::int64_t faultCode; // what an injected fault makes it return
    // Results are widened to 64 bits so that positive codes such as 0x89FC and negative directory
    // codes such as -601 fit one column and compare without sign trouble.
    std::function<std::int64_t(NWCONN_HANDLE)> call;
};

// The call member is left out because a std::function has no readable value to print.
void PrintTo(const HandleCall& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("library", c.library)("faultCode", c.faultCode);
}

// MakeNetwork gives FSn the handle 0x1000+n and the station number 4+n.
NWCONN_NUM stationOf(NWCONN_HANDLE h) { return static_cast<NWCONN_NUM>(5 + (h - 0x1001)); }

// The lambdas drop whatever the calls write and pass on just the return code. Each row must give 0
// on a healthy connection, since the test first runs it on FS1 and later on FS3 as a control.
const HandleCall kHandleCalls[] = {
    {"NWGetFileServerName", "CALWIN32", 0x8801,
     [](NWCONN_HANDLE h) { char name[48]; return std::int64_t(NWGetFileServerName(h, name)); }},
    {"NWGetConnectionNumber", "CALWIN32", 0x8801,
     [](NWCONN_HANDLE h) { NWCONN_NUM n; return std::int64_t(NWGetConnectionNumber(h, &n)); }},
    {"NWGetConnectionInformation", "CALWIN32", 0x89FC,
     [](NWCONN_HANDLE h) {
         // The call asks about one station, so the number has to fit the handle: 0x1001 gives 5
         // and 0x1003 gives 7. For 0x7777 or 0 the computed number means nothing, and the test
         // still expects INVALID_CONNECTION, so the handle has to be judged before the station.
         char name[48];
         nuint16 type;
         nuint32 id;
         nuint8 t[7];
         return std::int64_t(NWGetConnectionInformation(h, stationOf(h), name, &type, &id, t));
     }},
    {"NWGetConnectionStatus", "CALWIN32", 0x8801,
     [](NWCONN_HANDLE h) { CONNECT_INFO i; return std::int64_t(NWGetConnectionStatus(h, &i, sizeof i)); }},
    {"NWGetNetworkSerialNumber", "CALWIN32", 0x88FF,
     [](NWCONN_HANDLE h) { nuint32 s; nuint16 a; return std::int64_t(NWGetNetworkSerialNumber(h, &s, &a)); }},
    {"NWScanObject", "CALWIN32", 0x89FC,
     [](NWCONN_HANDLE h) {
         // 0xFFFFFFFF starts the scan at the first object; any other value is taken as the object
         // to continue from.
         nuint32 id = 0xFFFFFFFF;
         char name[48];
         return std::int64_t(NWScanObject(h, "*", OT_FILE_SERVER, &id, name, nullptr, nullptr, nullptr, nullptr));
     }},
    {"NWSMLoadNLM", "CALWIN32", 0x8998, [](NWCONN_HANDLE h) { return std::int64_t(NWSMLoadNLM(h, "SYS:SYSTEM\\TRUX")); }},
    {"NWSMUnloadNLM", "CALWIN32", 0x8999, [](NWCONN_HANDLE h) { return std::int64_t(NWSMUnloadNLM(h, "MONITOR")); }},
    {"NWSMExecuteNCFFile", "CALWIN32", 0x89FF,
     [](NWCONN_HANDLE h) { return std::int64_t(NWSMExecuteNCFFile(h, "SYS:SYSTEM\\TRUXON.NCF")); }},
    {"NWDetachFromFileServer", "CALWIN32", 0x88FF, [](NWCONN_HANDLE h) { return std::int64_t(NWDetachFromFileServer(h)); }},
    {"NWCCGetConnInfo", "CLXWIN32", 0x880E,
     [](NWCONN_HANDLE h) { nuint32 v; return std::int64_t(NWCCGetConnInfo(h, NWCC_INFO_CONN_NUMBER, sizeof v, &v)); }},
    {"NWCCGetAllConnInfo", "CLXWIN32", 0x8801,
     [](NWCONN_HANDLE h) { NWCCConnInfo i; return std::int64_t(NWCCGetAllConnInfo(h, NWCC_INFO_VERSION_1, &i)); }},
    {"NWDSGetDSVerInfo", "NETWIN32", -601,
     [](NWCONN_HANDLE h) { nuint32 v; return std::int64_t(NWDSGetDSVerInfo(h, &v, nullptr, nullptr, nullptr, nullptr)); }},
    {"NWDSAuthenticateConn", "NETWIN32", -669,
     [](NWCONN_HANDLE h) { return std::int64_t(NWDSAuthenticateConn(NWDSCreateContext(), h)); }},
};

// What a failure code looks like through the call's own return type.
std::int64_t as(const HandleCall& c, NWCCODE code) {
    // The expected code takes the same conversion as the returned one: NETWIN32 calls return
    // NWDSCCODE, so the code is cast to that type before it is widened. Without this, a difference
    // in width or sign between the two types could make equal codes compare unequal.
    return std::strcmp(c.library, "NETWIN32") == 0 ? std::int64_t(static_cast<NWDSCCODE>(code)) : std::int64_t(code);
}

// GoogleTest builds a new fixture object for each row, and the test begins with Use, so a row
// doesn't depend on the broken network file that the previous row ends with.
class HandleCalls : public NetFixture, public ::testing::WithParamInterface<HandleCall> {};

// The steps run from mild to destructive and the order matters. Faults and missing calls are
// cleared again, but the library is not put back and the unreadable file comes last, because Now
// and ModifyNetwork need a network they can read.
TEST_P(HandleCalls, MainPathAndEveryFailure) {
    const HandleCall& c = GetParam();
    // Three servers, all connected: FS1 serves the main path, FS2 takes the fault and the detach,
    // and FS3 shows that other servers are not affected.
    Use(sim::MakeNetwork(3, 3));
    const NWCONN_HANDLE fs1 = HandleOf("FS1"), fs2 = HandleOf("FS2"), fs3 = HandleOf("FS3");
    // This proves that the row's name is known to the client. With a misspelled name the later
    // checks for an unavailable call would pass for the wrong reason.
    ASSERT_TRUE(CallAvailable(c.name));

    // The main path may use its connection up: in the NWDetachFromFileServer row fs1 is gone after
    // this line, so the later steps work on other handles.
    EXPECT_EQ(c.call(fs1), 0) << "main path";
    // MakeNetwork handed out 0x1001 to 0x1003 here, so 0x7777 belongs to no connection.
    EXPECT_EQ(c.call(0x7777), as(c, INVALID_CONNECTION)) << "unknown handle";
    EXPECT_EQ(c.call(0), as(c, INVALID_CONNECTION)) << "handle 0";

    // A fault for FS2 hits FS2 only and changes nothing there.
    ASSERT_TRUE(sim::AddFault(dir, {c.name, "FS2", c.faultCode, -1}));
    // A copy taken after AddFault, so that it differs from the later state just by what the call
    // itself does. The workstation covers connections that a detach would remove, the modules
    // cover what a load or unload would change.
    const auto before = Now();
    EXPECT_EQ(c.call(fs2), c.faultCode) << "injected fault";
    EXPECT_EQ(Now().workstation, before.workstation);
    EXPECT_EQ(Now().FindServer("FS2")->modules, before.FindServer("FS2")->modules);
    EXPECT_EQ(c.call(fs3), 0) << "a fault for another server";

    // A connection detached elsewhere is gone for this process at once.
    ASSERT_TRUE(sim::ClearFaults(dir));
    // FS2 is still attached here even in the NWDetachFromFileServer row, because the injected
    // fault kept that call from doing anything.
    ASSERT_EQ(sim::Detach(dir, "FS2"), SUCCESSFUL);
    EXPECT_EQ(c.call(fs2), as(c, INVALID_CONNECTION)) << "detached connection";

    // A client without the call.
    const NWCONN_HANDLE fresh = [&] {
        // The old fs2 is dead, so a new connection is needed; otherwise INVALID_CONNECTION could
        // hide the codes tested next. It has to be opened now, while the libraries are still
        // present, since NWCCOpenConnByName itself belongs to CLXWIN32.
        NWCONN_HANDLE h = 0;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one. If the open fails, h is reported and
        // handed on.
        EXPECT_EQ(NWCCOpenConnByName(0, "FS2", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h), SUCCESSFUL);
        return h;
    }();
    ASSERT_TRUE(sim::AddMissingCall(dir, c.name));
    EXPECT_FALSE(CallAvailable(c.name));
    EXPECT_EQ(c.call(fresh), as(c, NWE_FUNCTION_NOT_AVAILABLE)) << "missing call";
    ASSERT_TRUE(sim::ClearMissingCalls(dir));
    // The call is back before the library goes, so the next unavailable result can come from the
    // library alone.
    EXPECT_TRUE(CallAvailable(c.name));

    // A client without the library.
    ASSERT_TRUE(sim::ModifyNetwork(dir, [&](sim::Network& n) {
        std::erase(n.client.libraries, std::string(c.library));
        return true;
    }));
    EXPECT_FALSE(LibraryLoaded(c.library));
    EXPECT_FALSE(CallAvailable(c.name));
    // In the NWDSAuthenticateConn row NWDSCreateContext has lost its library too and yields no
    // context, yet the expected code is still the one for a missing function and not one for a bad
    // context.
    EXPECT_EQ(c.call(fresh), as(c, NWE_FUNCTION_NOT_AVAILABLE)) << "library absent";

    // A network.json that cannot be read: a failure code, and the file is left alone.
    vtest::writeFile(dir + "/network.json", "{ \"servers\": [ {\"name\": ");
    // The text breaks off inside an object, so it cannot be parsed. The handle was good until now,
    // which leaves the file as the reason for the failure.
    EXPECT_EQ(c.call(fresh), as(c, NWE_REQUESTER_FAILURE)) << "unreadable network";
    EXPECT_EQ(vtest::readFile(dir + "/network.json"), "{ \"servers\": [ {\"name\": ");
}

// The row's name becomes the end of the test name, as in
// Client/HandleCalls.MainPathAndEveryFailure/NWScanObject. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Client, HandleCalls, ::testing::ValuesIn(kHandleCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- calls without a connection ---------------------------------------------------------

struct PlainCall {
    const char* name;
    const char* library;
    std::int64_t faultCode;   // injected
    // Equal to faultCode except for NWLlocaleconv: it returns a pointer, so the injected 0x88FF
    // shows up as nullptr, which its lambda turns into kNone.
    std::int64_t underFault;  // what the call then gives
    // Expected both when the single call is missing and when its whole library is absent.
    std::int64_t unavailable; // without the call
    std::int64_t unreadable;  // with a broken network.json
    std::function<std::int64_t()> call;
};

void PrintTo(const PlainCall& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("library", c.library)("faultCode", c.faultCode)("underFault", c.underFault)
        ("unavailable", c.unavailable)("unreadable", c.unreadable);
}

constexpr std::int64_t kNone = -1; // a call that hands back a pointer gave nullptr
constexpr std::int64_t NA = NWE_FUNCTION_NOT_AVAILABLE;
constexpr std::int64_t RF = NWE_REQUESTER_FAILURE;
// Cast through NWDSCCODE first, as the directory calls return that type; the function named as
// does the same for the handle calls.
constexpr std::int64_t NA_DS = static_cast<NWDSCCODE>(NWE_FUNCTION_NOT_AVAILABLE);
constexpr std::int64_t RF_DS = static_cast<NWDSCCODE>(NWE_REQUESTER_FAILURE);

// Each lambda must give 0 on success and be repeatable, because the test expects 0 three times in
// one network. NWDSCreateContext returns a positive handle, which its row maps to 0, and the rows
// that need a context create a new one per call. None of the rows may concern FS2, since a fault
// for FS2 must leave them alone.
const PlainCall kPlainCalls[] = {
    {"NWCallsInit", "CALWIN32", 0x88FF, 0x88FF, NA, RF, [] { return std::int64_t(NWCallsInit(nullptr, nullptr)); }},
    {"NWGetPrimaryConnectionID", "CALWIN32", 0x880F, 0x880F, NA, RF,
     [] { NWCONN_HANDLE h; return std::int64_t(NWGetPrimaryConnectionID(&h)); }},
    {"NWGetConnectionList", "CALWIN32", 0x8836, 0x8836, NA, RF,
     [] { NWCONN_HANDLE l[49]; nuint16 n; return std::int64_t(NWGetConnectionList(0, l, 49, &n)); }},
    {"NWGetConnectionHandle", "CALWIN32", 0x880F, 0x880F, NA, RF,
     [] { NWCONN_HANDLE h; return std::int64_t(NWGetConnectionHandle("FS1", 0, &h, nullptr)); }},
    {"NWParseNetWarePath", "CALWIN32", 0x883C, 0x883C, NA, RF,
     [] {
         char out[256];
         NWCONN_HANDLE h;
         NWDIR_HANDLE d;
         return std::int64_t(NWParseNetWarePath("SYS:SYSTEM\\TRUX", &h, &d, out));
     }},
    {"NWCCGetPrimConnRef", "CLXWIN32", 0x880F, 0x880F, NA, RF,
     [] { NWCCConnRef r; return std::int64_t(NWCCGetPrimConnRef(&r)); }},
    {"NWCCOpenConnByRef", "CLXWIN32", 0x8801, 0x8801, NA, RF,
     [] { NWCONN_HANDLE h; return std::int64_t(NWCCOpenConnByRef(0xA001, NWCC_OPEN_LICENSED, 0, &h)); }},
    {"NWCCScanConnRefs", "CLXWIN32", 0x8802, 0x8802, NA, RF,
     [] { nuint32 it = 0; NWCCConnRef r; return std::int64_t(NWCCScanConnRefs(&it, &r)); }},
    {"NWCCGetAllConnRefInfo", "CLXWIN32", 0x8801, 0x8801, NA, RF,
     [] { NWCCConnInfo i; return std::int64_t(NWCCGetAllConnRefInfo(0xA001, NWCC_INFO_VERSION_1, &i)); }},
    {"NWCCOpenConnByName", "CLXWIN32", 0x89FC, 0x89FC, NA, RF,
     [] {
         // FS3 exists but has no connection in MakeNetwork(3, 2), so the first run attaches it and
         // later runs find it attached.
         NWCONN_HANDLE h;
         return std::int64_t(NWCCOpenConnByName(0, "FS3", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h));
     }},
    {"NWDSCreateContext", "NETWIN32", -330, -330, ERR_CONTEXT_CREATION, ERR_CONTEXT_CREATION,
     [] { const NWDSContextHandle c = NWDSCreateContext(); return c > 0 ? 0 : std::int64_t(c); }},
    {"NWDSFreeContext", "NETWIN32", -322, -322, NA_DS, RF_DS, [] { return std::int64_t(NWDSFreeContext(NWDSCreateContext())); }},
    {"NWDSSetNameContext", "NETWIN32", -322, -322, NA_DS, RF_DS,
     [] { return std::int64_t(NWDSSetNameContext(NWDSCreateContext(), "[Root]")); }},
    {"NWLlocaleconv", "LOCWIN32", 0x88FF, kNone, kNone, kNone,
     [] { NW_LCONV l; return NWLlocaleconv(&l) == &l ? 0 : kNone; }},
    {"NWInitUnicodeTables", "LOCWIN32", 0xFE10, 0xFE10, NA, RF, [] { return std::int64_t(NWInitUnicodeTables(45, 865)); }},
    {"NWFreeUnicodeTables", "LOCWIN32", 0x88FF, 0x88FF, NA, RF,
     [] {
         // Freeing without loaded tables would give UNICODE_TABLES_NOT_LOADED, so each run loads
         // them first. The result is ignored because the code under test is that of the free.
         NWInitUnicodeTables(45, 865);
         return std::int64_t(NWFreeUnicodeTables());
     }},
};

class PlainCalls : public NetFixture, public ::testing::WithParamInterface<PlainCall> {};

TEST_P(PlainCalls, MainPathAndEveryFailure) {
    const PlainCall& c = GetParam();
    Use(sim::MakeNetwork(3, 2));
    ASSERT_TRUE(CallAvailable(c.name));
    EXPECT_EQ(c.call(), 0) << "main path";

    // A fault for one server does not touch a call that concerns no server or
    // another one; a fault for every server does.
    ASSERT_TRUE(sim::AddFault(dir, {c.name, "FS2", c.faultCode, -1}));
    EXPECT_EQ(c.call(), 0) << "fault for another server";
    // An empty server name makes the fault apply whatever server the call concerns. The FS2 fault
    // is still in place beside it.
    ASSERT_TRUE(sim::AddFault(dir, {c.name, "", c.faultCode, -1}));
    EXPECT_EQ(c.call(), c.underFault) << "injected fault";
    // Clearing by call name removes both faults, the one for FS2 and the general one.
    ASSERT_TRUE(sim::ClearFaults(dir, c.name));
    EXPECT_EQ(c.call(), 0) << "fault cleared";

    ASSERT_TRUE(sim::AddMissingCall(dir, c.name));
    EXPECT_FALSE(CallAvailable(c.name));
    EXPECT_EQ(c.call(), c.unavailable) << "missing call";
    ASSERT_TRUE(sim::ClearMissingCalls(dir));

    ASSERT_TRUE(sim::ModifyNetwork(dir, [&](sim::Network& n) {
        std::erase(n.client.libraries, std::string(c.library));
        return true;
    }));
    EXPECT_FALSE(LibraryLoaded(c.library));
    EXPECT_EQ(c.call(), c.unavailable) << "library absent";

    // Valid JSON this time, but an array where an object is expected: it must count as unreadable
    // just like the truncated text used for the handle calls.
    vtest::writeFile(dir + "/network.json", "[]");
    EXPECT_EQ(c.call(), c.unreadable) << "unreadable network";
    EXPECT_EQ(vtest::readFile(dir + "/network.json"), "[]");
}

INSTANTIATE_TEST_SUITE_P(Client, PlainCalls, ::testing::ValuesIn(kPlainCalls),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
