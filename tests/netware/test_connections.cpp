// Connections as the program sees them: the scan, the records, handles that
// stay the same, attaching by name, detaching, the bindery, authentication.

#include "NetFixture.h"
#include "support/Printers.h"

#include <cstring>
#include <set>

using namespace nw;
using nettest::InChild;
using nettest::NetFixture;

namespace {

// Collects the references in the order the client gives them. The limit of 100 keeps a scan that
// never ends from hanging the test; the comparison in the caller then fails instead.
std::vector<NWCCConnRef> scanRefs() {
    std::vector<NWCCConnRef> refs;
    // Zero starts the scan. After each success the iterator marks the place to go on from, so it
    // must not be reset inside the loop.
    nuint32 it = 0;
    NWCCConnRef ref = 0;
    while (NWCCScanConnRefs(&it, &ref) == SUCCESSFUL && refs.size() < 100) refs.push_back(ref);
    return refs;
}

NWCONN_HANDLE openByName(const char* name, NWCCODE* code = nullptr) {
    // A value that is neither 0 nor a real handle, so a failed open that forgets to clear the
    // output is noticed: the test with the unknown server expects exactly 0.
    NWCONN_HANDLE h = 0xDEAD;
    const NWCCODE r = NWCCOpenConnByName(0, name, NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, NWCC_TRAN_TYPE_WILD, &h);
    if (code) *code = r;
    return h;
}

using Connections = NetFixture;

TEST_F(Connections, ScanGivesEveryReferenceInOrderThenEnds) {
    // The fourth server has no connection and so must not turn up in the scan.
    auto net = sim::MakeNetwork(4, 3);
    // Scan order is by reference, not by the order in the file.
    std::swap(net.workstation.connections[0], net.workstation.connections[2]);
    Use(net);
    EXPECT_EQ(scanRefs(), (std::vector<NWCCConnRef>{0xA001, 0xA002, 0xA003}));

    // The iterator holds the last reference given, so 0xA003, the highest one here, leaves nothing
    // to follow.
    nuint32 it = 0xA003;
    NWCCConnRef ref = 1;
    EXPECT_EQ(NWCCScanConnRefs(&it, &ref), NO_MORE_ENTRIES);
    EXPECT_EQ(NWCCScanConnRefs(nullptr, &ref), INVALID_PARAMETER);
}

TEST_F(Connections, RecordsCarryTheServerAndConnectionFields) {
    auto net = sim::MakeNetwork(2, 2);
    // s and c refer into the local net, so the edits must be finished before Use hands it over.
    // The values differ from each other, which lets a field filled from the wrong source show up.
    auto& s = *net.FindServer("FS2");
    s.version = {5, 0, 3};
    s.dsVersion = 747;
    s.maxPacketSize = 1500;
    s.distance = 6;
    auto& c = *net.FindConnection("FS2");
    c.userId = 0x80000001;
    c.authState = 3;
    c.licenseState = 0;
    c.connNumber = 77;
    Use(net);

    NWCCConnInfo byRef{}, byHandle{};
    ASSERT_EQ(NWCCGetAllConnRefInfo(c.connRef, NWCC_INFO_VERSION_1, &byRef), SUCCESSFUL);
    ASSERT_EQ(NWCCGetAllConnInfo(c.handle, NWCC_INFO_VERSION_1, &byHandle), SUCCESSFUL);
    // Both ways of asking must agree byte for byte, including what follows the end of the names in
    // their arrays. Both records start zeroed, so leftovers from the stack cannot cause a
    // difference there.
    EXPECT_EQ(std::memcmp(&byRef, &byHandle, sizeof byRef), 0);
    EXPECT_STREQ(byRef.serverName, "FS2");
    EXPECT_STREQ(byRef.treeName, "TEST_TREE");
    EXPECT_EQ(byRef.connRef, c.connRef);
    EXPECT_EQ(byRef.connNum, 77u);
    EXPECT_EQ(byRef.userID, 0x80000001u);
    EXPECT_EQ(byRef.authenticationState, 3u);
    EXPECT_EQ(byRef.licenseState, 0u);
    EXPECT_EQ(byRef.NDSVersion, 747u);
    EXPECT_EQ(byRef.maxPacketSize, 1500u);
    EXPECT_EQ(byRef.distance, 6u);
    EXPECT_EQ(byRef.serverVersion.major, 5u);
    EXPECT_EQ(byRef.serverVersion.minor, 0u);
    EXPECT_EQ(byRef.serverVersion.revision, 3u);
    // 2 is not a known record version and is refused even though the handle is good.
    EXPECT_EQ(NWCCGetAllConnInfo(c.handle, 2, &byHandle), INVALID_PARAMETER);
    EXPECT_EQ(NWCCGetAllConnRefInfo(0xBEEF, NWCC_INFO_VERSION_1, &byRef), INVALID_CONNECTION);
}

TEST_F(Connections, GetConnInfoChecksTypeAndBufferSize) {
    Use(sim::MakeNetwork(1, 1));
    const NWCONN_HANDLE h = HandleOf("FS1");
    struct Case {
        nuint32 type;
        nuint32 len;
        NWCCODE code;
        nuint32 number; // for numeric types
        const char* text; // for text types
    };
    // The lengths sit on the limits. A text needs its letters plus the terminator: "FS1" fits in 4
    // bytes but not in 3, and "TEST_TREE" has 9 letters, so 9 bytes are too few. A number needs 4
    // bytes. Type 99 does not exist and is refused although the buffer is large enough.
    const Case cases[] = {
        {NWCC_INFO_AUTHENT_STATE, 4, SUCCESSFUL, NWCC_AUTHENT_STATE_NDS, nullptr},
        {NWCC_INFO_CONN_REF, 4, SUCCESSFUL, 0xA001, nullptr},
        {NWCC_INFO_CONN_NUMBER, 4, SUCCESSFUL, 5, nullptr},
        {NWCC_INFO_USER_ID, 4, SUCCESSFUL, 0x8A000005, nullptr},
        {NWCC_INFO_NDS_VERSION, 4, SUCCESSFUL, 10552, nullptr},
        {NWCC_INFO_LICENSE_STATE, 4, SUCCESSFUL, NWCC_LICENSED, nullptr},
        {NWCC_INFO_CONN_NUMBER, 3, BUFFER_TOO_SMALL, 0, nullptr},
        {NWCC_INFO_SERVER_NAME, 48, SUCCESSFUL, 0, "FS1"},
        {NWCC_INFO_SERVER_NAME, 4, SUCCESSFUL, 0, "FS1"},
        {NWCC_INFO_SERVER_NAME, 3, BUFFER_TOO_SMALL, 0, nullptr},
        {NWCC_INFO_TREE_NAME, 33, SUCCESSFUL, 0, "TEST_TREE"},
        {NWCC_INFO_TREE_NAME, 9, BUFFER_TOO_SMALL, 0, nullptr},
        {NWCC_INFO_SERVER_VERSION, sizeof(NWCCVersion) - 1, BUFFER_TOO_SMALL, 0, nullptr},
        {99, 64, INVALID_PARAMETER, 0, nullptr},
    };
    for (const Case& c : cases) {
        char buf[64];
        // A known fill pattern makes it visible which bytes a call has touched: after a failure
        // the first byte must still be 0x5A, after a number the fifth.
        std::memset(buf, 0x5A, sizeof buf);
        EXPECT_EQ(NWCCGetConnInfo(h, c.type, c.len, buf), c.code) << "type " << c.type << " len " << c.len;
        if (c.code != SUCCESSFUL) {
            EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x5A) << "nothing written on failure";
        } else if (c.text) {
            EXPECT_STREQ(buf, c.text);
        } else {
            nuint32 v;
            // Copied out because buf is a char array: reading it through a nuint32 pointer would
            // break the aliasing rules and might be misaligned.
            std::memcpy(&v, buf, 4);
            EXPECT_EQ(v, c.number) << "type " << c.type;
            EXPECT_EQ(static_cast<unsigned char>(buf[4]), 0x5A) << "a number writes 4 bytes";
        }
    }
    // The version is a structure and fits neither the number nor the text column of the table, so
    // its success case stands apart.
    NWCCVersion v{};
    ASSERT_EQ(NWCCGetConnInfo(h, NWCC_INFO_SERVER_VERSION, sizeof v, &v), SUCCESSFUL);
    EXPECT_EQ(v.major, 6u);
    EXPECT_EQ(v.minor, 5u);
}

TEST_F(Connections, OldestCallsGiveNumberNameAndStatus) {
    Use(sim::MakeNetwork(2, 2));
    const NWCONN_HANDLE h = HandleOf("FS2");

    // Room for one handle while two connections exist: the list is cut to what fits and the call
    // still succeeds, with n giving the number written rather than the number of connections.
    NWCONN_HANDLE list[1] = {};
    nuint16 n = 9;
    ASSERT_EQ(NWGetConnectionList(0, list, 1, &n), SUCCESSFUL);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(list[0], HandleOf("FS1"));
    // The first argument must be 0; another value is refused.
    EXPECT_EQ(NWGetConnectionList(1, list, 1, &n), INVALID_PARAMETER);

    char name[48];
    ASSERT_EQ(NWGetFileServerName(h, name), SUCCESSFUL);
    EXPECT_STREQ(name, "FS2");

    NWCONN_NUM num = 0;
    ASSERT_EQ(NWGetConnectionNumber(h, &num), SUCCESSFUL);
    // FS2 is the second server, and stations are numbered 4+n, which gives 6.
    EXPECT_EQ(num, 6);

    char user[48];
    nuint16 type = 0;
    nuint32 id = 0;
    nuint8 login[7];
    ASSERT_EQ(NWGetConnectionInformation(h, num, user, &type, &id, login), SUCCESSFUL);
    EXPECT_STREQ(user, "CN=admin.O=TEST");
    EXPECT_EQ(type, OT_USER);
    EXPECT_EQ(id, 0x8A000006u);
    // The bytes are the year within its century, the month counted from 1, the day, the hour and
    // the minute; the last one is the weekday, where Monday is 1.
    EXPECT_EQ(login[0], 24); // 2024-03-04 08:15:00, a Monday
    EXPECT_EQ(login[1], 3);
    EXPECT_EQ(login[2], 4);
    EXPECT_EQ(login[3], 8);
    EXPECT_EQ(login[4], 15);
    EXPECT_EQ(login[6], 1);
    // Station 7 is not in use on FS2, so the server has nobody to describe. The handle is good,
    // hence NO_SUCH_OBJECT and not INVALID_CONNECTION.
    EXPECT_EQ(NWGetConnectionInformation(h, static_cast<NWCONN_NUM>(num + 1), user, &type, &id, login), NO_SUCH_OBJECT);

    CONNECT_INFO status;
    // Filled with 0x5A so that the zeros expected below must have been written by the call. 255
    // bytes are too few for the structure, and the size is refused before the real one is tried.
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(NWGetConnectionStatus(h, &status, 255), BUFFER_TOO_SMALL);
    ASSERT_EQ(NWGetConnectionStatus(h, &status, sizeof status), SUCCESSFUL);
    EXPECT_EQ(status.connNumber, 6);
    EXPECT_STREQ(status.serverName, "FS2");
    EXPECT_EQ(status.userName[0], '\0'); // only the number and the name mean anything
    EXPECT_EQ(status.connID, 0);
}

TEST_F(Connections, PrimaryByReferenceAndById) {
    auto net = sim::MakeNetwork(3, 3);
    // The primary mark moves from the first connection to the second, so a client that simply
    // takes the first connection would fail here.
    net.workstation.connections[0].primary = false;
    net.workstation.connections[1].primary = true;
    Use(net);
    NWCCConnRef ref = 0;
    ASSERT_EQ(NWCCGetPrimConnRef(&ref), SUCCESSFUL);
    EXPECT_EQ(ref, 0xA002u);
    NWCONN_HANDLE byRef = 0, byId = 0;
    ASSERT_EQ(NWCCOpenConnByRef(ref, NWCC_OPEN_LICENSED, 0, &byRef), SUCCESSFUL);
    ASSERT_EQ(NWGetPrimaryConnectionID(&byId), SUCCESSFUL);
    EXPECT_EQ(byRef, HandleOf("FS2"));
    EXPECT_EQ(byId, byRef);
    // 7 is not a valid open mode.
    EXPECT_EQ(NWCCOpenConnByRef(ref, 7, 0, &byRef), INVALID_PARAMETER);
    // byRef held a good handle before this failed call, so the 0 shows that the call clears its
    // output on failure.
    EXPECT_EQ(byRef, 0u);

    // Detaching the primary leaves none.
    ASSERT_EQ(NWDetachFromFileServer(byId), SUCCESSFUL);
    // No other connection takes over as primary, although FS1 and FS3 are still attached. The
    // outputs are cleared here as well, so an old reference or handle cannot be mistaken for a
    // current one.
    EXPECT_EQ(NWCCGetPrimConnRef(&ref), NO_CONNECTION_TO_SERVER);
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(NWGetPrimaryConnectionID(&byId), NO_CONNECTION_TO_SERVER);
    EXPECT_EQ(byId, 0u);
}

TEST_F(Connections, HandlesStayTheSameAcrossCallsAndProcesses) {
    Use(sim::MakeNetwork(3, 2));
    // A handle belongs to the connection, not to the act of opening it: opening again by name, by
    // reference or through NWGetConnectionHandle gives the same number, because the connection
    // already exists.
    const NWCONN_HANDLE h = openByName("FS2");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(openByName("FS2"), h);
    EXPECT_EQ(openByName("fs2"), h); // bindery names do not care about case
    NWCONN_HANDLE viaHandle = 0, viaRef = 0;
    ASSERT_EQ(NWGetConnectionHandle("FS2", 0, &viaHandle, nullptr), SUCCESSFUL);
    ASSERT_EQ(NWCCOpenConnByRef(0xA002, NWCC_OPEN_LICENSED, 0, &viaRef), SUCCESSFUL);
    EXPECT_EQ(viaHandle, h);
    EXPECT_EQ(viaRef, h);

    // InChild runs the lambda in another process and brings its result back as a string, which is
    // why the handle is compared as text. The child sets up the client for itself, and "init
    // failed" can never equal a number.
    const std::string other = InChild([] {
        if (NWCallsInit(nullptr, nullptr) != SUCCESSFUL) return std::string("init failed");
        return std::to_string(openByName("FS2"));
    });
    EXPECT_EQ(other, std::to_string(h));
}

TEST_F(Connections, OpenByNameAttachesAServerOfTheNetworkForEveryone) {
    Use(sim::MakeNetwork(3, 1));
    // Starts as a nonzero value so that SUCCESSFUL, which is 0, must really have been stored.
    NWCCODE code = 1;
    const NWCONN_HANDLE h = openByName("FS3", &code);
    ASSERT_EQ(code, SUCCESSFUL);
    ASSERT_NE(h, 0u);
    EXPECT_NE(h, HandleOf("FS1"));

    // The network is kept in a local because FindConnection returns a pointer into it; c would
    // dangle if it were taken from a temporary Now().
    const auto net = Now();
    const auto* c = net.FindConnection("FS3");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->handle, h);
    // Opening by name licenses the connection but logs nobody in: the licence and the
    // authentication state are separate, and the latter changes through NWDSAuthenticateConn.
    EXPECT_EQ(c->licenseState, NWCC_LICENSED);
    EXPECT_EQ(c->authState, NWCC_AUTHENT_STATE_NONE);
    EXPECT_EQ(c->user, "");
    EXPECT_FALSE(c->primary);
    EXPECT_EQ(scanRefs().size(), 2u);

    // Another process finds it without attaching again.
    const std::string seen = InChild([] {
        NWCallsInit(nullptr, nullptr);
        NWCONN_HANDLE x = 0;
        const NWCCODE r = NWGetConnectionHandle("FS3", 0, &x, nullptr);
        return std::to_string(r) + ":" + std::to_string(x);
    });
    // The child reports "code:handle", so one comparison checks both that the lookup succeeded and
    // that it found this same connection.
    EXPECT_EQ(seen, "0:" + std::to_string(h));

    // Attached only: nobody is logged in on it.
    char user[48] = "x";
    // The station number comes from the stored connection, as attaching assigned it. The outputs
    // that are not wanted may be null, and the "x" in user shows that the empty name is written.
    ASSERT_EQ(NWGetConnectionInformation(h, c->connNumber, user, nullptr, nullptr, nullptr), SUCCESSFUL);
    EXPECT_STREQ(user, "");

    // An unknown server gives an error and no handle; nothing is added.
    EXPECT_EQ(openByName("NOPE", &code), 0u);
    // NOPE is not among the servers of the network, so there is nothing to attach to. The count
    // stays at 2, FS1 and FS3.
    EXPECT_EQ(code, UNKNOWN_FILE_SERVER);
    EXPECT_EQ(Now().workstation.connections.size(), 2u);
    // Name format 1 is refused even though FS3 is attached and could be found.
    EXPECT_EQ(NWCCOpenConnByName(0, "FS3", 1, NWCC_OPEN_LICENSED, 0, &code), INVALID_PARAMETER);
}

// The connection exists from the start, so both opens meet the same one. An unlicensed open leaves
// its state as it is, and a licensed open raises it.
TEST_F(Connections, UnlicensedConnectionIsLicensedWhenOpenedLicensed) {
    auto net = sim::MakeNetwork(1, 1);
    net.workstation.connections[0].licenseState = NWCC_NOT_LICENSED;
    Use(net);
    NWCONN_HANDLE h = 0;
    ASSERT_EQ(NWCCOpenConnByName(0, "FS1", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_UNLICENSED, 0, &h), SUCCESSFUL);
    EXPECT_EQ(Now().FindConnection("FS1")->licenseState, NWCC_NOT_LICENSED);
    ASSERT_EQ(NWCCOpenConnByName(0, "FS1", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h), SUCCESSFUL);
    EXPECT_EQ(Now().FindConnection("FS1")->licenseState, NWCC_LICENSED);
}

TEST_F(Connections, DetachEndsTheConnectionAndItsHandleForGood) {
    Use(sim::MakeNetwork(2, 2));
    const NWCONN_HANDLE h = HandleOf("FS2");
    ASSERT_EQ(NWDetachFromFileServer(h), SUCCESSFUL);
    // The second detach must fail like any other call on a dead handle and not report success
    // again.
    EXPECT_EQ(NWDetachFromFileServer(h), INVALID_CONNECTION);
    char name[48];
    EXPECT_EQ(NWGetFileServerName(h, name), INVALID_CONNECTION);
    EXPECT_EQ(Now().FindConnection("FS2"), nullptr);
    EXPECT_EQ(scanRefs(), (std::vector<NWCCConnRef>{0xA001}));

    // Attaching again gives a new handle and reference: the old handle stays dead.
    const NWCONN_HANDLE again = openByName("FS2");
    ASSERT_NE(again, 0u);
    // If the number were reused, code still holding the old handle would silently talk to the new
    // connection.
    EXPECT_NE(again, h);
    // 0xA002 was the highest reference given out, so the new one must lie above it; references are
    // not reused either.
    EXPECT_GT(Now().FindConnection("FS2")->connRef, 0xA002u);
    EXPECT_EQ(NWGetFileServerName(h, name), INVALID_CONNECTION);
}

// The values come with their high byte first in memory. 0x8F00A001 is stored as 8F 00 A0 01, which
// a little-endian machine reads as 0x01A0008F; in the same way 0x0102 becomes 0x0201. NWLongSwap
// reverses the four bytes and so restores the number.
TEST_F(Connections, SerialNumberComesInWireOrder) {
    auto net = sim::MakeNetwork(1, 1);
    net.servers[0].serialNumber = 0x8F00A001;
    net.servers[0].appNumber = 0x0102;
    Use(net);
    nuint32 serial = 0;
    nuint16 app = 0;
    ASSERT_EQ(NWGetNetworkSerialNumber(HandleOf("FS1"), &serial, &app), SUCCESSFUL);
    EXPECT_EQ(serial, 0x01A0008Fu);
    EXPECT_EQ(NWLongSwap(serial), 0x8F00A001u);
    EXPECT_EQ(app, 0x0201);
    EXPECT_EQ(NWLongSwap(0x12345678), 0x78563412u);
}

TEST_F(Connections, BinderyScanWalksFileServersByObjectId) {
    auto net = sim::MakeNetwork(2, 1);
    // The bindery may know servers the network no longer has.
    net.servers[0].bindery.push_back({"GONE", 0x0300002F});
    // Both entries are added to FS1's own bindery, not to the list of servers, so they can be
    // scanned but there is no server behind them.
    net.servers[0].bindery.push_back({"FX9", 0x03000030});
    Use(net);
    const NWCONN_HANDLE h = HandleOf("FS1");
    // Runs one whole scan. id is input and output: it starts at 0xFFFFFFFF, receives the ID of the
    // object found, and tells the next call where to go on. Changing it between calls would break
    // the walk.
    auto scan = [&](const char* pattern, nuint16 type) {
        std::vector<std::pair<std::string, nuint32>> found;
        nuint32 id = 0xFFFFFFFF;
        char name[48];
        nuint16 objType = 0;
        NWCCODE code;
        // The call comes before the size check, so code always belongs to the latest call. A scan
        // that does not end stops at the limit with SUCCESSFUL in code and then fails the check
        // for NO_SUCH_OBJECT.
        while ((code = NWScanObject(h, pattern, type, &id, name, &objType, nullptr, nullptr, nullptr)) == SUCCESSFUL &&
               found.size() < 100) {
            EXPECT_EQ(objType, OT_FILE_SERVER);
            found.emplace_back(name, id);
        }
        EXPECT_EQ(code, NO_SUCH_OBJECT);
        return found;
    };
    using L = std::vector<std::pair<std::string, nuint32>>;
    // FS2 is listed although the workstation has no connection to it: the bindery knows servers,
    // not connections. The order follows the ID, so GONE with 0x0300002F comes before FX9 with
    // 0x03000030.
    EXPECT_EQ(scan("*", OT_FILE_SERVER), (L{{"FS1", 0x01000011}, {"FS2", 0x01000012}, {"GONE", 0x0300002F}, {"FX9", 0x03000030}}));
    // The question mark stands for one character, so FX9 matches while FS1 and FS2 fail on their
    // last one.
    EXPECT_EQ(scan("F?9", OT_FILE_SERVER), (L{{"FX9", 0x03000030}}));
    // Patterns ignore case, as opening by name does.
    EXPECT_EQ(scan("fs*", OT_FILE_SERVER), (L{{"FS1", 0x01000011}, {"FS2", 0x01000012}}));
    // The type filters as well: the pattern matches everything, but no entry is a user.
    EXPECT_EQ(scan("*", OT_USER), L{});

    // The scan cannot go on from an object it does not know, so it ends instead of starting over.
    nuint32 id = 0x12345678; // not an object of this bindery
    char name[48];
    EXPECT_EQ(NWScanObject(h, "*", OT_FILE_SERVER, &id, name, nullptr, nullptr, nullptr, nullptr), NO_SUCH_OBJECT);
}

TEST_F(Connections, DirectoryVersionOnlyFromAnNdsServer) {
    auto net = sim::MakeNetwork(2, 2);
    // An empty tree name together with a directory version of 0 makes FS2 a plain bindery server.
    net.servers[1].tree = "";
    net.servers[1].dsVersion = 0;
    Use(net);
    nuint32 version = 0;
    char tree[NW_MAX_TREE_NAME_LEN];
    ASSERT_EQ(NWDSGetDSVerInfo(HandleOf("FS1"), &version, nullptr, nullptr, nullptr, tree), 0);
    EXPECT_EQ(version, 10552u);
    EXPECT_STREQ(tree, "TEST_TREE");
    EXPECT_EQ(NWDSGetDSVerInfo(HandleOf("FS2"), &version, nullptr, nullptr, nullptr, nullptr), ERR_NO_SUCH_ENTRY);
    // version still held 10552 from FS1, so this shows that a failed call sets it to 0 and does
    // not leave another server's version behind.
    EXPECT_EQ(version, 0u);
}

// ---- NDS authentication -----------------------------------------------------------------

struct AuthCase {
    // Used as the test name, so it must be unique and consist of letters, digits and underscores.
    const char* what;
    const char* serverTree;  // tree of FS2
    const char* identity;    // the workstation's user ("" = not logged in)
    bool freeContext;        // authenticate with a context that was freed
    NWDSCCODE expected;
};

void PrintTo(const AuthCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("serverTree", c.serverTree)("identity", c.identity)
        ("freeContext", c.freeContext)("expected", c.expected);
}

class Authentication : public NetFixture, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(Authentication, SetsNdsStateOnlyForTheIdentitysTree) {
    const AuthCase& a = GetParam();
    // FS2 starts without a connection, so the open below attaches it with no user. The tree and
    // the identity are set before Use, as the client sees just what Use installs.
    auto net = sim::MakeNetwork(2, 1);
    net.servers[1].tree = a.serverTree;
    net.workstation.identity.user = a.identity;
    Use(net);
    const NWCONN_HANDLE h = openByName("FS2"); // attached, not authenticated
    ASSERT_NE(h, 0u);
    NWDSContextHandle ctx = NWDSCreateContext();
    ASSERT_GT(ctx, 0);
    if (a.freeContext) {
        // ctx keeps its positive number after the free. The client has to remember that the
        // context is gone, since the number alone does not tell.
        ASSERT_EQ(NWDSFreeContext(ctx), 0);
    }
    EXPECT_EQ(NWDSAuthenticateConn(ctx, h), a.expected);
    // 99 is not a state used here, so the comparison below proves that the call stored one.
    nuint32 state = 99;
    ASSERT_EQ(NWCCGetConnInfo(h, NWCC_INFO_AUTHENT_STATE, 4, &state), SUCCESSFUL);
    const auto after = Now();
    const auto* c = after.FindConnection("FS2");
    // Success sets the state, the user and an ID together. After a failure the connection must be
    // exactly as attaching left it, without a half-made login.
    if (a.expected == 0) {
        EXPECT_EQ(state, NWCC_AUTHENT_STATE_NDS);
        EXPECT_EQ(c->user, a.identity);
        EXPECT_NE(c->userId, 0u);
    } else {
        EXPECT_EQ(state, NWCC_AUTHENT_STATE_NONE);
        EXPECT_EQ(c->user, "");
    }
}

// Each failing row departs from InTree in one point, so the code can be traced to that point: no
// tree, another tree, no user, or a freed context. A tree name differing in case alone still
// counts as the same tree.
const AuthCase kAuthCases[] = {
    {"InTree", "TEST_TREE", "CN=admin.O=TEST", false, 0},
    {"TreeNameCase", "test_tree", "CN=admin.O=TEST", false, 0},
    {"BinderyServer", "", "CN=admin.O=TEST", false, ERR_FAILED_AUTHENTICATION},
    {"OtherTree", "OTHER_TREE", "CN=admin.O=TEST", false, ERR_FAILED_AUTHENTICATION},
    {"NotLoggedIn", "TEST_TREE", "", false, ERR_NOT_LOGGED_IN},
    {"FreedContext", "TEST_TREE", "CN=admin.O=TEST", true, ERR_INVALID_HANDLE},
};
INSTANTIATE_TEST_SUITE_P(Client, Authentication, ::testing::ValuesIn(kAuthCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Connections, AuthenticationNeedsAContext) {
    Use(sim::MakeNetwork(1, 1));
    // Neither 0 nor 12345 was obtained from NWDSCreateContext. The connection itself is good, so
    // the context must be what is refused.
    EXPECT_EQ(NWDSAuthenticateConn(0, HandleOf("FS1")), ERR_INVALID_HANDLE);
    EXPECT_EQ(NWDSAuthenticateConn(12345, HandleOf("FS1")), ERR_INVALID_HANDLE);
    EXPECT_EQ(NWDSSetNameContext(12345, "[Root]"), ERR_INVALID_HANDLE);
    EXPECT_EQ(NWDSFreeContext(12345), ERR_INVALID_HANDLE);
}

// ---- locale and Unicode tables ------------------------------------------------------------

TEST_F(Connections, LocaleAndUnicodeTablesFollowTheClientDescription) {
    auto net = sim::MakeNetwork(1, 1);
    // Comma and point are the reverse of the usual C locale habit, so fixed defaults in the client
    // would not pass.
    net.client.locale = {45, 865, ",", ".", "kr"};
    Use(net);
    NW_LCONV l{};
    ASSERT_EQ(NWLlocaleconv(&l), &l);
    EXPECT_EQ(l.country_id, 45);
    EXPECT_EQ(l.code_page, 865);
    EXPECT_STREQ(l.decimal_point, ",");
    EXPECT_STREQ(l.thousands_sep, ".");
    EXPECT_STREQ(l.currency_symbol, "kr");

    // Nothing is loaded yet, so there is nothing to free. The load and free below must pair up:
    // after one load the first free succeeds and the second finds no tables again.
    EXPECT_EQ(NWFreeUnicodeTables(), UNICODE_TABLES_NOT_LOADED);
    ASSERT_EQ(NWInitUnicodeTables(45, 865), SUCCESSFUL);
    EXPECT_EQ(NWFreeUnicodeTables(), SUCCESSFUL);
    EXPECT_EQ(NWFreeUnicodeTables(), UNICODE_TABLES_NOT_LOADED);
    // Code page 0 is refused as a parameter, whatever the client description says.
    EXPECT_EQ(NWInitUnicodeTables(45, 0), INVALID_PARAMETER);

    ASSERT_TRUE(sim::ModifyNetwork(dir, [](sim::Network& n) {
        // From here on loading works but freeing fails. The tables are loaded again first, so that
        // UNICODE_TABLES_NOT_LOADED is not the reason for the failing free.
        n.client.unicodeFree = false;
        return true;
    }));
    ASSERT_EQ(NWInitUnicodeTables(45, 865), SUCCESSFUL);
    EXPECT_EQ(NWFreeUnicodeTables(), NWE_REQUESTER_FAILURE);

    ASSERT_TRUE(sim::ModifyNetwork(dir, [](sim::Network& n) {
        // Two separate switches: one makes loading the tables fail, the other makes NWCallsInit
        // fail.
        n.client.unicodeInit = false;
        n.client.callsInit = false;
        return true;
    }));
    EXPECT_EQ(NWInitUnicodeTables(45, 865), NWE_REQUESTER_FAILURE);
    EXPECT_EQ(NWCallsInit(nullptr, nullptr), NWE_REQUESTER_FAILURE);
}

// ---- faults with a count ----------------------------------------------------------------------

TEST_F(Connections, CountedFaultFiresThatOftenThenIsGone) {
    // The fault is set for "fs1" with a count of 2, and the server name matches without regard to
    // case. The call on FS2 leaves 2, the first call on FS1 leaves 1, the child uses up the last
    // one, and the next call on FS1 succeeds.
    Use(sim::MakeNetwork(2, 2));
    ASSERT_TRUE(sim::AddFault(dir, {"NWGetFileServerName", "fs1", 0x8801, 2}));
    char name[48];
    EXPECT_EQ(NWGetFileServerName(HandleOf("FS2"), name), SUCCESSFUL); // another server: not counted
    EXPECT_EQ(NWGetFileServerName(HandleOf("FS1"), name), INVALID_CONNECTION);
    // The count is read back from the shared network, which is how the child process learns that
    // one firing is left.
    EXPECT_EQ(Now().client.faults.at(0).count, 1);
    // The second firing may come from another process: the count is shared.
    EXPECT_EQ(InChild([&] {
                  NWCallsInit(nullptr, nullptr);
                  char n[48];
                  // 0x1001 is FS1's handle; it is valid in the child too, because handles belong
                  // to the workstation and not to a process.
                  return std::to_string(NWGetFileServerName(0x1001, n));
              }),
              std::to_string(INVALID_CONNECTION));
    EXPECT_EQ(NWGetFileServerName(HandleOf("FS1"), name), SUCCESSFUL);
    EXPECT_STREQ(name, "FS1");
    // A fault that is used up is removed from the list and not kept with a count of 0.
    EXPECT_TRUE(Now().client.faults.empty());
}

} // namespace
