// The networks that come with the client: the built-in site every fresh
// network directory starts with, and the plain fixture network tests and
// benchmarks build.

#include "platform/netware/nwsim.h"

#include <string>

namespace nw::sim {

namespace {

// Builds complete networks in memory as plain values; nothing here reads or writes a disk. Both
// builders work in the same order: servers first, then the binderies, files and connections that
// refer to them by name or ID. One builder spells out a small mixed site with directory servers,
// one bindery server and a name that no longer resolves, while the other numbers uniform servers
// from a count. Files are kept in one list for the whole network, each entry tagged with its
// server's name.
const char* const kTree = "HALVORN_TREE";
const char* const kUser = "CN=jdoe.OU=IT.O=HALVORN";
const char* const kAdmin = "CN=admin.O=HALVORN";

std::string moduleImage(const std::string& name, const std::string& what) {
    // Stand-in bytes for a module file: enough for a person listing the volume
    // to see what it is.
    return "NLM " + name + "\n" + what + "\n";
}

void addSystemFiles(Network& net, const Server& s, bool nds) {
    const std::string& n = s.name;
    auto put = [&](const std::string& path, const std::string& content) { net.files.push_back({n, path, content}); };
    put("SYS:SYSTEM\\MONITOR.NLM", moduleImage("MONITOR", "Server console monitor"));
    put("SYS:SYSTEM\\REMOTE.NLM", moduleImage("REMOTE", "Remote console"));
    put("SYS:SYSTEM\\TRUX.NLM", moduleImage("TRUX", "Trux transfer agent"));
    put("SYS:SYSTEM\\DOZID.NLM", moduleImage("DOZID", "Dozid scheduler"));
    if (nds) put("SYS:SYSTEM\\DS.NLM", moduleImage("DS", "Directory services"));
    put("SYS:SYSTEM\\TRUXON.NCF", "LOAD TRUX\r\nLOAD DOZID -q\r\n");
    // Unloads in the reverse order of TRUXON.NCF, so DOZID goes before the TRUX it was loaded
    // after.
    put("SYS:SYSTEM\\TRUXOFF.NCF", "UNLOAD DOZID\r\nUNLOAD TRUX\r\n");
    put("SYS:SYSTEM\\AUTOEXEC.NCF", "SET TIME ZONE = CET-1CEST\r\nFILE SERVER NAME " + n +
                                        "\r\nLOAD MONITOR\r\nLOAD REMOTE\r\n");
    put("SYS:PUBLIC\\LOGIN.EXE", "MZ login\n");
    put("SYS:DATA\\TRUX\\README.TXT", "Trux drop folder of " + n + "\r\n");
    put("SYS:DATA\\TRUX\\DOZID\\", "");
}

// Fills in one server. `nds` decides the tree, the directory version and whether DS.NLM is loaded;
// when it is false, `ds` is ignored and the server stays outside the tree.
Server server(const char* name, nuint32 id, Version v, bool nds, nuint32 ds, nuint32 serial, nuint32 packet,
              nuint32 distance, std::vector<std::string> volumes, std::vector<std::string> operators) {
    Server s;
    s.name = name;
    s.objectId = id;
    s.version = v;
    s.tree = nds ? kTree : "";
    s.dsVersion = nds ? ds : 0;
    s.serialNumber = serial;
    s.appNumber = 1;
    s.maxPacketSize = packet;
    s.distance = distance;
    s.volumes = std::move(volumes);
    s.operators = std::move(operators);
    s.modules = {{"MONITOR.NLM", "SYS:SYSTEM\\MONITOR.NLM", ""}, {"REMOTE.NLM", "SYS:SYSTEM\\REMOTE.NLM", ""}};
    // DS goes to the front, so the list reads DS, MONITOR, REMOTE on a directory server and
    // MONITOR, REMOTE on the bindery one.
    if (nds) s.modules.insert(s.modules.begin(), Module{"DS.NLM", "SYS:SYSTEM\\DS.NLM", ""});
    return s;
}

} // namespace

Network BuiltinNetwork() {
    Network net;
    net.servers = {
        server("HQ-FS1", 0x03000011, {6, 5, 7}, true, 10552, 0x1D4F0E21, 4096, 1, {"SYS", "VOL1", "USERS"},
               {kAdmin, kUser}),
        server("HQ-FS2", 0x03000012, {6, 0, 5}, true, 10110, 0x1D4F0E9A, 4096, 1, {"SYS", "VOL1"}, {kAdmin, kUser}),
        server("HQ-APPS", 0x03000013, {5, 1, 8}, true, 8559, 0x0C33A871, 1500, 2, {"SYS", "APPS"}, {kAdmin}),
        server("PLANT-FS1", 0x03000021, {5, 0, 0}, true, 747, 0x0A0B77C4, 1500, 6, {"SYS", "DATA"}, {kAdmin, kUser}),
        server("DEV-FS", 0x03000031, {4, 11, 0}, true, 599, 0x07E20E3B, 1024, 3, {"SYS"}, {kAdmin, kUser}),
        server("LEGACY", 0x03000041, {3, 12, 0}, false, 0, 0x8F00A001, 512, 4, {"SYS"}, {"SUPERVISOR", "JDOE"}),
    };
    // Turns names into bindery entries. IDs are looked up in net.servers, so this may run only
    // after the servers are filled in; a name found there gets that server's own ID, and any other
    // name gets the fixed fallback.
    auto known = [&](std::initializer_list<const char*> names) {
        std::vector<KnownServer> list;
        for (const char* n : names) {
            const Server* s = net.FindServer(n);
            list.push_back({n, s ? s->objectId : 0x0300002Fu}); // HQ-OLD is gone from the network
        }
        return list;
    };
    // The binderies differ on purpose of content: each lists its own server first, and DEV-FS
    // knows just two names while this one knows seven. What a scan finds therefore depends on the
    // server asked.
    net.FindServer("HQ-FS1")->bindery = known({"HQ-FS1", "HQ-FS2", "HQ-APPS", "PLANT-FS1", "DEV-FS", "LEGACY", "HQ-OLD"});
    net.FindServer("HQ-FS2")->bindery = known({"HQ-FS2", "HQ-FS1", "HQ-APPS", "PLANT-FS1", "DEV-FS", "LEGACY"});
    net.FindServer("HQ-APPS")->bindery = known({"HQ-APPS", "HQ-FS1", "HQ-FS2", "PLANT-FS1", "DEV-FS"});
    net.FindServer("PLANT-FS1")->bindery = known({"PLANT-FS1", "HQ-FS1", "HQ-FS2"});
    net.FindServer("DEV-FS")->bindery = known({"DEV-FS", "HQ-FS1"});
    net.FindServer("LEGACY")->bindery = known({"LEGACY", "HQ-FS1", "HQ-FS2"});
    // DOZID is running here with the option TRUXON.NCF gives it, but TRUX is not in the module
    // list, so the pair is only half loaded on this server.
    net.FindServer("HQ-FS2")->modules.push_back({"DOZID.NLM", "SYS:SYSTEM\\DOZID.NLM", "-q"});
    // The second folder is where TRUXDB.NLM is put below; that module is not in SYS:SYSTEM.
    net.FindServer("HQ-APPS")->searchPath = {"SYS:SYSTEM", "APPS:NLM"};

    // The tree name tells whether server() was called with `nds`, so LEGACY alone gets no DS.NLM
    // file.
    for (const auto& s : net.servers) addSystemFiles(net, s, !s.tree.empty());
    net.files.push_back({"HQ-APPS", "APPS:NLM\\TRUXDB.NLM", moduleImage("TRUXDB", "Trux database agent")});
    net.files.push_back({"HQ-FS1", "USERS:JDOE\\NOTES.TXT", "Reminder: move TRUX to HQ-APPS.\r\n"});

    net.workstation.identity = {kUser, kTree};
    // Four of the six servers are connected; PLANT-FS1 and DEV-FS are known but not attached.
    // HQ-FS1 is the one primary, and LEGACY is logged in to by the bindery name JDOE instead of
    // the directory name.
    net.workstation.connections = {
        {0x0000C001, 0x00E10001, "HQ-FS1", 14, kUser, 0x3A000105, NWCC_LICENSED, NWCC_AUTHENT_STATE_NDS, true,
         "2024-03-04T08:02:11"},
        {0x0000C002, 0x00E10002, "HQ-FS2", 9, kUser, 0x3A00021B, NWCC_LICENSED, NWCC_AUTHENT_STATE_NDS, false,
         "2024-03-04T08:02:12"},
        {0x0000C003, 0x00E10003, "HQ-APPS", 31, kUser, 0x8A00011F, NWCC_LICENSED, NWCC_AUTHENT_STATE_NDS, false,
         "2024-03-04T08:02:12"},
        {0x0000C004, 0x00E10004, "LEGACY", 3, "JDOE", 0x0B000003, NWCC_LICENSED, NWCC_AUTHENT_STATE_BIND, false,
         "2024-03-04T08:02:15"},
    };
    net.client.locale = {45, 865, ",", ".", "kr"};
    return net;
}

// Everything is derived from the index, so the same counts give the same network each time. For
// example, MakeNetwork(2, 1) gives FS1 and FS2 with one connection, to FS1.
Network MakeNetwork(int servers, int connections) {
    Network net;
    const char* const admin = "CN=admin.O=TEST";
    for (int i = 0; i < servers; ++i) {
        Server s;
        s.name = "FS" + std::to_string(i + 1);
        s.objectId = 0x01000011u + static_cast<nuint32>(i);
        s.version = {6, 5, 0};
        s.tree = "TEST_TREE";
        s.dsVersion = 10552;
        s.serialNumber = 0x0012AB34u + static_cast<nuint32>(i);
        s.appNumber = 1;
        s.volumes = {"SYS", "VOL1"};
        s.modules = {{"MONITOR.NLM", "SYS:SYSTEM\\MONITOR.NLM", ""}};
        s.operators = {admin};
        net.servers.push_back(std::move(s));
    }
    // A second pass, because every bindery lists all servers and needs the full list to exist. N
    // servers make N * N entries, which matters for large benchmark networks.
    for (auto& s : net.servers) {
        for (const auto& k : net.servers) s.bindery.push_back({k.name, k.objectId});
        auto put = [&](const std::string& path, const std::string& content) {
            net.files.push_back({s.name, path, content});
        };
        put("SYS:SYSTEM\\TRUX.NLM", "NLM TRUX\n");
        put("SYS:SYSTEM\\DOZID.NLM", "NLM DOZID\n");
        put("SYS:SYSTEM\\MONITOR.NLM", "NLM MONITOR\n");
        put("SYS:SYSTEM\\TRUXON.NCF", "LOAD TRUX\nLOAD DOZID -q\n");
        put("SYS:SYSTEM\\TRUXOFF.NCF", "UNLOAD DOZID\nUNLOAD TRUX\n");
        put("SYS:DATA\\TRUX\\", "");
    }
    net.workstation.identity = {admin, "TEST_TREE"};
    // Capped at the number of servers, one connection each: asking for 5 connections on 3 servers
    // gives 3.
    for (int i = 0; i < connections && i < servers; ++i) {
        Connection c;
        c.handle = 0x1001u + static_cast<nuint32>(i);
        c.connRef = 0xA001u + static_cast<nuint32>(i);
        c.server = net.servers[static_cast<std::size_t>(i)].name;
        c.connNumber = static_cast<NWCONN_NUM>(5 + i);
        c.user = admin;
        c.userId = 0x8A000005u + static_cast<nuint32>(i);
        c.licenseState = NWCC_LICENSED;
        c.authState = NWCC_AUTHENT_STATE_NDS;
        // Just the first connection is primary; with `connections` at 0 the network has none.
        c.primary = i == 0;
        c.loginTime = "2024-03-04T08:15:00";
        net.workstation.connections.push_back(std::move(c));
    }
    return net;
}

} // namespace nw::sim
