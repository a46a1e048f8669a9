// The network directory: where it is, the built-in network, what one process
// sees of another's changes, concurrent writers, broken files.

#include "NetFixture.h"
#include "platform/netware/Store.h"
#include "support/LockLeftovers.h"
#include "support/NotAFile.h"
#include "support/Printers.h"
#include "support/StillFileTimes.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace nw;
using nettest::InChild;
using nettest::NetFixture;

namespace {

using Network = NetFixture;

// Counts by scanning from iterator 0 until a call does not succeed. A network that cannot be read
// fails the first call and so counts 0, which the broken-file tests rely on. The limit of 1000
// ends the loop if a scan should never finish.
std::size_t scanCount() {
    nuint32 it = 0;
    NWCCConnRef ref = 0;
    std::size_t n = 0;
    while (NWCCScanConnRefs(&it, &ref) == SUCCESSFUL && n < 1000) ++n;
    return n;
}

// Tells a replaced file from one written in place: a rename brings in another inode, while writing
// over the old bytes keeps it. 0 stands for a file that cannot be examined.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Network, BuiltInNetworkIsLaidOutOnFirstUse) {
    // The directory has to start without a network file, or the init below would open that one and
    // lay out nothing.
    ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/network.json")));
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL) << sim::ClientError();
    EXPECT_EQ(sim::ClientDirectory(), dir);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir + "/network.json")));
    // The file list is cleared before comparing because the files of a network become real files
    // in the volume folders, and reading the network back does not list them.
    EXPECT_EQ(Now(), [] {
        auto n = sim::BuiltinNetwork();
        n.files.clear();
        return n;
    }());

    // The site the program expects: a primary among four connections, a tree,
    // a bindery-only server, module and NCF files, a folder to copy into.
    EXPECT_EQ(scanCount(), 4u);
    NWCONN_HANDLE primary = 0;
    ASSERT_EQ(NWGetPrimaryConnectionID(&primary), SUCCESSFUL);
    char name[48];
    ASSERT_EQ(NWGetFileServerName(primary, name), SUCCESSFUL);
    EXPECT_STREQ(name, "HQ-FS1");
    // Asked for in lower case on purpose: server and volume names are matched without case.
    const std::string sys = sim::VolumeDirectory("hq-fs1", "sys");
    ASSERT_FALSE(sys.empty());
    for (const char* f : {"/SYSTEM/TRUX.NLM", "/SYSTEM/TRUXON.NCF", "/SYSTEM/TRUXOFF.NCF", "/DATA/TRUX"})
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(sys + f))) << f;
    const auto net = Now();
    // Sets, so that servers sharing a version or a tree count once. The empty tree name comes from
    // a server that belongs to no tree.
    std::set<std::string> versions, trees;
    for (const auto& s : net.servers) {
        versions.insert(std::to_string(s.version.major) + "." + std::to_string(s.version.minor));
        trees.insert(s.tree);
    }
    EXPECT_EQ(versions, (std::set<std::string>{"3.12", "4.11", "5.0", "5.1", "6.0", "6.5"}));
    EXPECT_EQ(trees, (std::set<std::string>{"", "HALVORN_TREE"}));
    EXPECT_EQ(net.workstation.identity.user, "CN=jdoe.OU=IT.O=HALVORN");
}

TEST_F(Network, DefaultDirectoryIsUnderXdgStateHome) {
    const char* saved = std::getenv("VEXTRELL_NETWORK");
    // Copied, because the pointer from getenv need not stay valid once the variable is removed or
    // set again.
    const std::string keep = saved ? saved : "";
    ::unsetenv("VEXTRELL_NETWORK");
    // NetworkDirectory works the path out from the environment at the time of the call, so it
    // already answers here. ClientDirectory is asked only after the init, which is what makes the
    // client take that directory.
    EXPECT_EQ(sim::NetworkDirectory(), env.stateHome() + "/vextrell/network");
    EXPECT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(sim::ClientDirectory(), env.stateHome() + "/vextrell/network");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(env.stateHome() + "/vextrell/network/network.json")));
    ::setenv("VEXTRELL_NETWORK", keep.c_str(), 1);
}

TEST_F(Network, DirectoryIsResolvedAtEachInit) {
    Use(sim::MakeNetwork(2, 1));
    EXPECT_EQ(scanCount(), 1u);
    // From here on the environment names another directory, yet the client still has the first
    // network open. The two networks have one and three connections, so the count tells which of
    // them answers.
    vtest::TempEnv other; // points VEXTRELL_NETWORK elsewhere
    std::string error;
    ASSERT_TRUE(sim::WriteNetwork(other.networkDir(), sim::MakeNetwork(3, 3), &error)) << error;
    EXPECT_EQ(scanCount(), 1u) << "the open network stays until the next init";
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(sim::ClientDirectory(), other.networkDir());
    EXPECT_EQ(scanCount(), 3u);
}

TEST_F(Network, ChangesOfAnotherProcessAreSeen) {
    Use(sim::MakeNetwork(3, 2));
    EXPECT_EQ(scanCount(), 2u);

    // The child opens FS3 and drops FS1, so the count stays at 2 + 1 - 1 = 2 and proves nothing
    // alone. The name and handle lookups below show which two connections are left. The child's
    // answer comes back as text, hence "0" for success.
    EXPECT_EQ(InChild([] {
                  NWCallsInit(nullptr, nullptr);
                  NWCONN_HANDLE h = 0;
                  NWCCOpenConnByName(0, "FS3", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h);
                  return std::to_string(NWDetachFromFileServer(0x1001));
              }),
              "0");
    EXPECT_EQ(scanCount(), 2u);
    char name[48];
    EXPECT_EQ(NWGetFileServerName(0x1001, name), INVALID_CONNECTION);
    NWCONN_HANDLE fs3 = 0;
    EXPECT_EQ(NWGetConnectionHandle("FS3", 0, &fs3, nullptr), SUCCESSFUL);

    // A change that keeps the file's size, right after the last one, is seen too.
    nuint32 state = 0;
    ASSERT_EQ(NWCCGetConnInfo(0x1002, NWCC_INFO_AUTHENT_STATE, 4, &state), SUCCESSFUL);
    ASSERT_EQ(state, NWCC_AUTHENT_STATE_NDS);
    // Taken before the child's change and compared after it. NDS and BIND have to be written in
    // the same number of characters, or the test would no longer cover a change that the file size
    // does not give away.
    const auto size = QFileInfo(QString::fromStdString(dir + "/network.json")).size();
    EXPECT_EQ(InChild([&] {
                  return sim::ModifyNetwork(dir, [](sim::Network& n) {
                      n.FindConnection("FS2")->authState = NWCC_AUTHENT_STATE_BIND;
                      return true;
                  }) ? "ok" : "failed";
              }),
              "ok");
    ASSERT_EQ(QFileInfo(QString::fromStdString(dir + "/network.json")).size(), size);
    ASSERT_EQ(NWCCGetConnInfo(0x1002, NWCC_INFO_AUTHENT_STATE, 4, &state), SUCCESSFUL);
    EXPECT_EQ(state, NWCC_AUTHENT_STATE_BIND);
}

// A change that rewrites network.json in place with the same size, within the
// tick of the change before: inode, size and times stay as they were, and only
// the bytes tell. The file times stand still here, since the test's own file
// system would give the rewrite a later time.
TEST_F(Network, SameSizeRewriteInPlaceWithinOneTickIsSeen) {
    // Set up before Use, so that the first write of network.json already falls under the halted
    // times and the rewrite below cannot differ from it in time.
    const vtest::StillFileTimes sameTick;
    Use(sim::MakeNetwork(3, 2));
    nuint32 state = 0;
    ASSERT_EQ(NWCCGetConnInfo(0x1002, NWCC_INFO_AUTHENT_STATE, 4, &state), SUCCESSFUL);
    ASSERT_EQ(state, NWCC_AUTHENT_STATE_NDS);

    const std::string path = sim::detail::NetworkFile(dir);
    sim::Network changed = Now();
    changed.FindConnection("FS2")->authState = NWCC_AUTHENT_STATE_BIND;
    // The network is serialised here and written over the old bytes, not changed through
    // ModifyNetwork: a normal write makes a new file and renames it, which would give a new inode.
    // The size and inode checks around the write stop the test if the rewrite could be told by
    // anything but its content.
    const QByteArray bytes = sim::detail::SerializeNetwork(changed);
    ASSERT_EQ(bytes.size(), QFileInfo(QString::fromStdString(path)).size());
    const ino_t before = inodeOf(path);
    vtest::writeFile(path, bytes.toStdString());
    ASSERT_EQ(inodeOf(path), before);

    ASSERT_EQ(NWCCGetConnInfo(0x1002, NWCC_INFO_AUTHENT_STATE, 4, &state), SUCCESSFUL);
    EXPECT_EQ(state, NWCC_AUTHENT_STATE_BIND);
}

TEST_F(Network, ModuleWorkWritesOnlyTheServersStateAndLog) {
    auto net = sim::MakeNetwork(2, 2);
    // Twenty modules of their own, M0 to M19, so that each load below is a first load and
    // succeeds.
    for (int i = 0; i < 20; ++i) net.files.push_back({"FS1", "SYS:SYSTEM\\M" + std::to_string(i) + ".NLM", "NLM"});
    Use(net);
    const std::string json = dir + "/network.json";
    const ino_t before = inodeOf(json);
    const std::string bytes = vtest::readFile(json);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(NWSMLoadNLM(0x1001, ("M" + std::to_string(i)).c_str()), SUCCESSFUL) << i;
    for (int i = 0; i < 20; i += 2) ASSERT_EQ(NWSMUnloadNLM(0x1001, ("M" + std::to_string(i)).c_str()), SUCCESSFUL) << i;
    // The two checks cover different ways of writing: a new inode betrays a file replaced with
    // equal bytes, and the comparison of bytes betrays a change made in place.
    EXPECT_EQ(inodeOf(json), before) << "network.json was rewritten";
    EXPECT_EQ(vtest::readFile(json), bytes);
    // A server's state file comes into being with the first work on its console, and nothing here
    // touched FS2.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/state/FS2.json")));
    // MONITOR was there from the start; of the twenty loaded modules the ten with even numbers
    // were unloaded again. The log keeps both kinds of work: 20 loads and 10 unloads make 30
    // entries.
    EXPECT_EQ(Now().FindServer("FS1")->modules.size(), 1u + 10u);
    EXPECT_EQ(sim::ConsoleLog(dir, "FS1").size(), 30u);
}

TEST_F(Network, ConcurrentWritersLoseNothing) {
    auto net = sim::MakeNetwork(4, 1);
    constexpr int kPerWriter = 40;
    // Each writer loads only files with its own letter, so no load can fail because the other
    // process was first. A failure then means that a change was lost or refused.
    for (int i = 0; i < kPerWriter; ++i)
        for (const char* w : {"A", "B"})
            net.files.push_back({"FS1", std::string("SYS:SYSTEM\\") + w + std::to_string(i) + ".NLM", "NLM"});
    Use(net);

    // Builds the work of one process. It returns the name of the first step that failed, or
    // "done", since a failed expectation inside a forked child would not reach the test's result.
    // The inner lambda copies what it uses because it runs after this call has returned.
    auto writer = [&](const char* prefix, const char* attachTo) {
        return [=] {
            if (NWCallsInit(nullptr, nullptr) != SUCCESSFUL) return std::string("init");
            NWCONN_HANDLE h = 0;
            if (NWCCOpenConnByName(0, attachTo, NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h) != SUCCESSFUL)
                return std::string("attach");
            for (int i = 0; i < kPerWriter; ++i)
                if (NWSMLoadNLM(0x1001, (prefix + std::to_string(i)).c_str()) != SUCCESSFUL)
                    return std::string("load ") + prefix + std::to_string(i);
            return std::string("done");
        };
    };
    // Two processes at once, each with its own work.
    std::string ra, rb;
    {
        // Forked by hand, because InChild hands back one child's output before the next could
        // start, and here both have to run at the same time.
        int fds[2][2];
        pid_t pids[2];
        const std::function<std::string()> work[2] = {writer("A", "FS2"), writer("B", "FS3")};
        // The parent closes its copy of the write end before the next fork. That way the second
        // child does not inherit the first one's write end, and reading a pipe ends as soon as its
        // own child is gone.
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(::pipe(fds[k]), 0);
            pids[k] = ::fork();
            if (pids[k] == 0) {
                // The child begins with a copy of the parent's client. It is dropped so that this
                // process opens the network for itself. The child later leaves through _exit,
                // which skips the exit handlers and static destructors it inherited from the test
                // process.
                sim::ResetClient();
                const std::string out = work[k]();
                (void)!::write(fds[k][1], out.data(), out.size());
                ::_exit(0);
            }
            ::close(fds[k][1]);
        }
        std::string* results[2] = {&ra, &rb};
        // Each pipe is read to its end before its child is waited for, so a child cannot be stuck
        // on a full pipe while the parent waits for it to finish.
        for (int k = 0; k < 2; ++k) {
            char buf[256];
            ssize_t n;
            while ((n = ::read(fds[k][0], buf, sizeof buf)) > 0) results[k]->append(buf, static_cast<std::size_t>(n));
            ::close(fds[k][0]);
            int status = 0;
            ::waitpid(pids[k], &status, 0);
        }
    }
    EXPECT_EQ(ra, "done");
    EXPECT_EQ(rb, "done");

    const auto after = Now();
    std::set<std::string> loaded;
    for (const auto& m : after.FindServer("FS1")->modules) loaded.insert(m.name);
    // MONITOR and 40 modules from each writer make 81. Two writers that read the same old list and
    // each wrote back their own would leave fewer.
    EXPECT_EQ(loaded.size(), 1u + 2u * kPerWriter);
    for (int i = 0; i < kPerWriter; ++i) {
        EXPECT_TRUE(loaded.count("A" + std::to_string(i) + ".NLM")) << i;
        EXPECT_TRUE(loaded.count("B" + std::to_string(i) + ".NLM")) << i;
    }
    EXPECT_NE(after.FindConnection("FS2"), nullptr);
    EXPECT_NE(after.FindConnection("FS3"), nullptr);
    std::set<nuint32> handles;
    for (const auto& c : after.workstation.connections) handles.insert(c.handle);
    // FS1's connection and one from each writer. Counting distinct handles also catches two
    // processes that both took the same next free handle, where the connections would be three but
    // the handles only two.
    EXPECT_EQ(handles.size(), 3u);
    EXPECT_EQ(sim::ConsoleLog(dir, "FS1").size(), 2u * kPerWriter);
}

// ---- the lock -----------------------------------------------------------------------

// A writer that died leaves its lock behind; the next change takes it over.
class DeadNetworkLock : public NetFixture, public ::testing::WithParamInterface<vtest::DeadLock> {};

TEST_P(DeadNetworkLock, IsTakenOverByTheNextChange) {
    Use(sim::MakeNetwork(3, 3));
    // Left behind after Use, so the detach is the first change that meets the dead lock. The lock
    // file has to be gone at the end: taking it over includes letting go of it like any other
    // lock.
    vtest::LeaveDeadLock(dir + "/network.lock", GetParam());
    EXPECT_EQ(NWDetachFromFileServer(0x1002), SUCCESSFUL) << sim::ClientError();
    EXPECT_EQ(Now().FindConnection("FS2"), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/network.lock")));
}

INSTANTIATE_TEST_SUITE_P(Network, DeadNetworkLock,
                         ::testing::Values(vtest::DeadLock::Empty, vtest::DeadLock::Garbled, vtest::DeadLock::DeadOwner,
                                           vtest::DeadLock::ReusedPid),
                         [](const auto& info) { return std::string(vtest::NameOf(info.param)); });

// A lock that a live process keeps is not ours to take: every change made
// meanwhile fails as a change that cannot be written does, and a whole log-off
// pass over several servers gives up before the holder lets go by itself.
TEST_F(Network, LockHeldByALiveProcessFailsEachChangeOfAPass) {
    Use(sim::MakeNetwork(6, 6));
    const auto before = Now();
    // Eight changes follow: six detaches, a load and a direct ModifyNetwork. They have to fail one
    // after another within the holder's time, so a change that waits long for the lock uses up the
    // time of the others. holding() afterwards tells a quick refusal from one that sat the holder
    // out.
    vtest::LockHolder holder(dir + "/network.lock", 5000);
    ASSERT_TRUE(holder.holding());
    for (NWCONN_HANDLE h = 0x1001; h <= 0x1006; ++h) EXPECT_EQ(NWDetachFromFileServer(h), NWE_REQUESTER_FAILURE) << h;
    EXPECT_EQ(NWSMLoadNLM(0x1001, "TRUX"), NWE_REQUESTER_FAILURE);
    std::string error;
    EXPECT_FALSE(sim::ModifyNetwork(dir, [](sim::Network&) { return true; }, &error));
    EXPECT_EQ(error, "cannot lock " + dir + "/network.lock");
    EXPECT_TRUE(holder.holding()) << "the changes waited until the holder let go, or took its lock";
    // Reading needs no lock, and a refused change leaves nothing behind: the six connections and
    // the modules are as they were.
    EXPECT_EQ(Now(), before);

    holder.release();
    // Connection 0x1002 was refused above and is still there, so the same call can now succeed on
    // it.
    EXPECT_EQ(NWDetachFromFileServer(0x1002), SUCCESSFUL) << sim::ClientError();
    EXPECT_EQ(Now().FindConnection("FS2"), nullptr);
}

// ---- what stands at a file's place ------------------------------------------------

// A FIFO (which a plain open waits on for ever), a folder or a link to a FIFO
// in place of a file of the network fails the client call that needs the
// file as an unreadable file does: at once, and it is left where it is.
struct Place {
    // Relative to the network directory. The call next to it is one that needs this file: a detach
    // for the network and its lock, a load on FS1 for that server's state and log.
    const char* file;
    NWCCODE (*call)();
};
void PrintTo(const Place& place, std::ostream* out) { *out << place.file; }
const Place kPlaces[] = {
    {"network.json", [] { return NWDetachFromFileServer(0x1002); }},
    {"network.lock", [] { return NWDetachFromFileServer(0x1002); }},
    {"state/FS1.json", [] { return NWSMLoadNLM(0x1001, "TRUX"); }},
    {"state/FS1.log", [] { return NWSMLoadNLM(0x1001, "TRUX"); }},
};

class NotAFileInTheNetwork : public NetFixture,
                             public ::testing::WithParamInterface<std::tuple<Place, vtest::NotAFile>> {};

TEST_P(NotAFileInTheNetwork, FailsTheCallThatNeedsItAtOnce) {
    const auto [place, kind] = GetParam();
    Use(sim::MakeNetwork(2, 2));
    const std::string path = dir + "/" + place.file;
    vtest::PutInPlace(path, kind);
    // Run in a child with a time limit, because opening a FIFO can block for good and would take
    // the whole test run with it. The limit only has to be well above the time of an immediate
    // failure.
    const vtest::ChildOutcome outcome =
        vtest::RunInChild([&] { return std::to_string(place.call()); }, std::chrono::seconds(10));
    EXPECT_TRUE(outcome.finished) << "the call did not end";
    EXPECT_EQ(outcome.output, std::to_string(NWE_REQUESTER_FAILURE));
    // The call must not clear its way by deleting or replacing what it found, even though it could
    // then have gone on.
    EXPECT_TRUE(vtest::StillInPlace(path, kind));
}

INSTANTIATE_TEST_SUITE_P(Network, NotAFileInTheNetwork,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(vtest::kNotAFile)),
                         [](const auto& info) {
                             // A test name cannot hold dots or slashes, so they become
                             // underscores: "state/FS1.json" turns into "state_FS1_json", followed
                             // by the kind of thing put in its place.
                             std::string name = std::get<0>(info.param).file;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name + "_" + vtest::NameOf(std::get<1>(info.param));
                         });

// A writer killed between writing a new file and renaming it leaves that file
// behind. Those of writers that have ended go with the next write in their
// folder, and whenever network.json is read afresh (a process opening the
// network); a user's files stay.
TEST_F(Network, NewFilesOfEndedWritersGoAtTheNextWriteThereOrTheNextOpen) {
    Use(sim::MakeNetwork(2, 2));
    // A child that ends at once and is waited for yields the process id of a writer that has
    // ended. The id goes into the names below, which is how the sweep can tell whose files they
    // are.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string leftover = dir + "/.network.json.vxtmp-" + std::to_string(ended) + "-a1b2c3d4";
    const std::string stateLeftover = dir + "/state/.FS1.json.vxtmp-" + std::to_string(ended) + "-a1b2c3d4";
    const auto there = [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); };
    // Close to the name of a leftover, but without the leading dot, the marker and the process id.
    // The sweep has to go by the full pattern, or it would take this file too.
    const std::string users = "network.json.a1b2c3";
    for (const std::string& name : {leftover, stateLeftover, dir + "/" + users, dir + "/state/" + users})
        vtest::writeFile(name, "left behind");

    // A load writes in the state folder only, so only the leftover there goes. The one beside
    // network.json stays until the detach below writes in that folder.
    ASSERT_EQ(NWSMLoadNLM(0x1001, "TRUX"), SUCCESSFUL) << sim::ClientError();
    EXPECT_FALSE(there(stateLeftover));
    EXPECT_TRUE(there(leftover)) << "swept before a write there";
    ASSERT_EQ(NWDetachFromFileServer(0x1002), SUCCESSFUL) << sim::ClientError();
    EXPECT_FALSE(there(leftover));

    // Both are put back to test the second occasion: reading the network afresh sweeps the main
    // folder and the state folder together, without a write.
    for (const std::string& name : {leftover, stateLeftover}) vtest::writeFile(name, "left behind");
    ASSERT_TRUE(sim::ReadNetwork(dir).has_value());
    EXPECT_FALSE(there(leftover));
    EXPECT_FALSE(there(stateLeftover));
    EXPECT_EQ(vtest::readFile(dir + "/" + users), "left behind");
    EXPECT_EQ(vtest::readFile(dir + "/state/" + users), "left behind");
}

// ---- broken network files ------------------------------------------------------------

struct Broken {
    const char* what;
    const char* json;
};

void PrintTo(const Broken& c, std::ostream* os) { vtest::PrintFields(os)("what", c.what)("json", c.json); }

// The first rows are not JSON at all; the later ones parse but break a rule of the network: a
// format number that is not known, a name that is no string, FS1 and fs1 as two servers, a
// connection to a missing server, two primaries, handle 0. They have to fail alike, so the test
// needs no expected code per row.
const Broken kBroken[] = {
    {"Empty", ""},
    {"NotJson", "this is not json"},
    {"Truncated", "{\"servers\": [{\"name\": \"FS1\""},
    {"NotAnObject", "[1, 2, 3]"},
    {"UnknownFormat", "{\"format\": 7}"},
    {"WrongType", "{\"servers\": [{\"name\": 12}]}"},
    {"DuplicateServer", "{\"servers\": [{\"name\": \"FS1\"}, {\"name\": \"fs1\"}]}"},
    {"ConnectionToUnknownServer",
     "{\"servers\": [{\"name\": \"FS1\"}], \"workstation\": {\"connections\": [{\"handle\": 1, \"connRef\": 1, "
     "\"server\": \"FS9\"}]}}"},
    {"TwoPrimaries",
     "{\"servers\": [{\"name\": \"FS1\"}, {\"name\": \"FS2\"}], \"workstation\": {\"connections\": ["
     "{\"handle\": 1, \"connRef\": 1, \"server\": \"FS1\", \"primary\": true},"
     "{\"handle\": 2, \"connRef\": 2, \"server\": \"FS2\", \"primary\": true}]}}"},
    {"HandleZero",
     "{\"servers\": [{\"name\": \"FS1\"}], \"workstation\": {\"connections\": [{\"handle\": 0, \"connRef\": 1, "
     "\"server\": \"FS1\"}]}}"},
    {"BadHexNumber", "{\"servers\": [{\"name\": \"FS1\", \"objectId\": \"0xZZ\"}]}"},
};

class BrokenNetwork : public NetFixture, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenNetwork, FailsCleanlyAndIsNeverOverwritten) {
    const std::string json = dir + "/network.json";
    // Written before the init, which therefore finds a file. The built-in network is laid out
    // where there is none, not in place of one that cannot be read.
    vtest::writeFile(json, GetParam().json);

    EXPECT_EQ(NWCallsInit(nullptr, nullptr), NWE_REQUESTER_FAILURE);
    EXPECT_NE(sim::ClientError().find("network.json"), std::string::npos) << sim::ClientError();
    EXPECT_EQ(scanCount(), 0u);
    // Starts as 77 so that the check below can see the failed open setting the handle to 0.
    NWCONN_HANDLE h = 77;
    EXPECT_EQ(NWCCOpenConnByName(0, "FS1", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h), NWE_REQUESTER_FAILURE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(NWGetPrimaryConnectionID(&h), NWE_REQUESTER_FAILURE);
    EXPECT_EQ(NWSMLoadNLM(1, "TRUX"), NWE_REQUESTER_FAILURE);
    EXPECT_EQ(NWDetachFromFileServer(1), NWE_REQUESTER_FAILURE);

    std::string error;
    EXPECT_FALSE(sim::ReadNetwork(dir, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(sim::Attach(dir, "FS1", "", nullptr, &error), SUCCESSFUL);
    EXPECT_FALSE(sim::AddFault(dir, {"NWSMLoadNLM", "", 0x8801, -1}, &error));
    // Passes whether EnsureLaidOut itself refuses or only the read after it does; what must not
    // happen is that both succeed, as that would mean the broken file had been replaced.
    EXPECT_FALSE(sim::EnsureLaidOut(dir, &error) && sim::ReadNetwork(dir));
    EXPECT_EQ(sim::VolumeDirectory("FS1", "SYS"), "");

    EXPECT_EQ(vtest::readFile(json), GetParam().json);
    // A failed load or attach must not leave new folders either, so a user who repairs
    // network.json finds the directory as it was.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/state")));
}

INSTANTIATE_TEST_SUITE_P(Network, BrokenNetwork, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.what); });

// The consistency check meets each connection's server by its name among the
// servers, not by a walk through them all: a network of 100,000 servers, each
// with its connection, is checked at once, and what is wrong in it is still
// found wherever it stands.
TEST(NetworkCheck, ALargeNetworkIsCheckedInTimeAndItsFaultsFound) {
    constexpr int kSize = 100000;
    sim::Network net;
    for (int i = 1; i <= kSize; ++i) {
        sim::Server s;
        s.name = "FS" + std::to_string(i);
        net.servers.push_back(std::move(s));
        sim::Connection c;
        c.handle = static_cast<nuint32>(i);
        c.connRef = static_cast<nuint32>(i);
        // Lower case against the servers' upper case, so the lookup by name has to fold case for
        // each of the 100,000 connections before the network counts as consistent.
        c.server = "fs" + std::to_string(i);  // names compare without case
        net.workstation.connections.push_back(std::move(c));
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sim::detail::Validate(net), "");
    // A guard against a hang, not a measurement: bench_nwlib has the figures.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);

    struct Fault {
        const char* what;
        std::function<void(sim::Network&)> edit;
        std::string problem;
    };
    // The faults sit at the very end of the lists, where a check that stops early would miss them.
    // In the last one, renaming server FS100000 also leaves connection fs100000 without a server;
    // the expected text names the duplicate, so the server list has to be checked before the
    // connections.
    const Fault faults[] = {
        {"the last connection's server is not there",
         [](sim::Network& n) { n.workstation.connections.back().server = "NOSUCH"; },
         "connection to NOSUCH: no such server"},
        {"the last connection is a second one to the first server",
         [](sim::Network& n) { n.workstation.connections.back().server = "Fs1"; },
         "connection to Fs1: the workstation holds two"},
        {"the last server is the first again",
         [](sim::Network& n) { n.servers.back().name = "fS1"; }, "server fS1 is listed twice"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        // A fresh copy for each fault, since Validate reports one problem and an earlier edit
        // would hide the next.
        sim::Network broken = net;
        f.edit(broken);
        EXPECT_EQ(sim::detail::Validate(broken), f.problem);
    }
}

TEST_F(Network, ABrokenStateFileFailsOnlyThatServersConsole) {
    Use(sim::MakeNetwork(2, 2));
    // network.json stays sound, so only what needs FS1's state fails. FS2's console and the lookup
    // of FS1's name do not read this file and go on working, and the garbage is left for its owner
    // to look at.
    vtest::writeFile(dir + "/state/FS1.json", "garbage");
    EXPECT_EQ(NWSMLoadNLM(0x1001, "TRUX"), NWE_REQUESTER_FAILURE);
    EXPECT_EQ(vtest::readFile(dir + "/state/FS1.json"), "garbage");
    EXPECT_EQ(NWSMLoadNLM(0x1002, "TRUX"), SUCCESSFUL);
    char name[48];
    EXPECT_EQ(NWGetFileServerName(0x1001, name), SUCCESSFUL);
}

TEST_F(Network, RepairedFileIsPickedUp) {
    vtest::writeFile(dir + "/network.json", "{");
    EXPECT_EQ(NWCallsInit(nullptr, nullptr), NWE_REQUESTER_FAILURE);
    std::string error;
    ASSERT_TRUE(sim::ResetNetwork(dir, &error)) << error;
    // No second init comes between: the client notices the repaired file at its next call, and its
    // earlier error is cleared with it.
    EXPECT_EQ(scanCount(), 4u);
    EXPECT_EQ(sim::ClientError(), "");
}

// ---- the written form ----------------------------------------------------------------

TEST_F(Network, WrittenNetworkReadsBackTheSame) {
    auto net = sim::BuiltinNetwork();
    // These fields get values unlike those of the plain built-in network, with a positive and a
    // negative fault code among them, so a field that is dropped in writing or misread shows up in
    // the comparison.
    net.client.missing = {"NWCCScanConnRefs"};
    net.client.faults = {{"NWSMLoadNLM", "HQ-FS1", 0x8801, 3}, {"NWDSAuthenticateConn", "", -669, -1}};
    net.client.callsInit = false;
    net.workstation.nextHandle = 0xC100;
    std::string error;
    ASSERT_TRUE(sim::WriteNetwork(dir, net, &error)) << error;
    // Files are laid out in the volume folders and do not come back from a read, so they are left
    // out of the comparison.
    net.files.clear();
    EXPECT_EQ(Now(), net);
}

TEST_F(Network, VolumeDirectoryIgnoresCaseAndKnowsOnlyDeclaredVolumesInRealFolders) {
    auto net = sim::MakeNetwork(2, 1);
    Use(net);
    const std::string sys = sim::VolumeDirectory("fs2", "Sys");
    EXPECT_EQ(sys, dir + "/volumes/FS2/SYS");
    EXPECT_EQ(sim::VolumeDirectory(dir, "FS2", "VOL1"), dir + "/volumes/FS2/VOL1");
    // Gives the network directory and the steps below it apart, with the names as the network
    // declares them and not as they were asked for: "fs2" and "Sys" come back as FS2 and SYS.
    const sim::VolumeFolder steps = sim::FindVolumeFolder("fs2", "Sys");
    EXPECT_EQ(steps.dir, dir);
    EXPECT_EQ(steps.below, (std::vector<std::string>{"volumes", "FS2", "SYS"}));
    EXPECT_EQ(sim::VolumeDirectory("FS2", "NOPE"), "");
    EXPECT_EQ(sim::VolumeDirectory("FS9", "SYS"), "");
    // A folder on disk that the network does not declare is no volume.
    QDir().mkpath(QString::fromStdString(dir + "/volumes/FS2/EXTRA"));
    EXPECT_EQ(sim::VolumeDirectory("FS2", "EXTRA"), "");
    // Nor is a link in place of a server's or a volume's folder.
    const std::string elsewhere = env.root() + "/elsewhere";
    // The links get real folders to lead to, so a refusal below can only come from their being
    // links. FS1 is replaced at the server's step and FS2's VOL1 at the volume's. The old folders
    // go first because symlink fails where something already stands.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere + "/FS1/SYS")));
    ASSERT_TRUE(QDir(QString::fromStdString(dir + "/volumes/FS1")).removeRecursively());
    ASSERT_EQ(::symlink((elsewhere + "/FS1").c_str(), (dir + "/volumes/FS1").c_str()), 0);
    ASSERT_TRUE(QDir(QString::fromStdString(dir + "/volumes/FS2/VOL1")).removeRecursively());
    ASSERT_EQ(::symlink((elsewhere + "/FS1/SYS").c_str(), (dir + "/volumes/FS2/VOL1").c_str()), 0);
    for (const auto& [server, volume] : {std::pair{"FS1", "SYS"}, std::pair{"FS2", "VOL1"}}) {
        SCOPED_TRACE(std::string(server) + ":" + volume);
        EXPECT_EQ(sim::VolumeDirectory(server, volume), "");
        // An empty dir is how a refusal shows here, as the empty string is for VolumeDirectory.
        EXPECT_EQ(sim::FindVolumeFolder(server, volume).dir, "");
    }
}

TEST_F(Network, ListFilesShowsFoldersFirst) {
    Use(sim::MakeNetwork(1, 1));
    const auto files = sim::ListFiles(dir, "FS1", "sys:system");
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    for (const auto& f : *files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DOZID.NLM", "MONITOR.NLM", "TRUX.NLM", "TRUXOFF.NCF", "TRUXON.NCF"}));
    const auto root = sim::ListFiles(dir, "FS1", "SYS");
    ASSERT_TRUE(root);
    // Fatal, since the next line looks at the first entry.
    ASSERT_EQ(root->size(), 2u);
    EXPECT_TRUE(root->at(0).directory);
    // A folder that does not exist and a path that climbs out of the volume give no list at all,
    // which differs from the empty list of an empty folder.
    EXPECT_FALSE(sim::ListFiles(dir, "FS1", "SYS:NOPE"));
    EXPECT_FALSE(sim::ListFiles(dir, "FS1", "SYS:..\\.."));
}

// A file a script put there under a name in an 8-bit code page is listed
// under that name, byte for byte, beside names in UTF-8.
TEST_F(Network, ListFilesShowsNamesThatAreNotUtf8) {
    Use(sim::MakeNetwork(1, 1));
    const std::string folder = sim::VolumeDirectory(dir, "FS1", "SYS") + "/DATA";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The literal for the UTF-8 name is split because b and e are hex digits: written in one
    // piece, \xbc would swallow them. The name with \xe9 needs no split, as p is none.
    for (const std::string name : {"r\xe9port.txt", "\xc3\xbc" "ber.txt", "plain"}) vtest::writeFile(folder + "/" + name, "x");
    // Made with the system call and a byte string, because a trip through QString::fromStdString
    // takes the bytes for UTF-8 and would not keep \xfc.
    ASSERT_EQ(::mkdir((folder + "/f\xfc").c_str(), 0755), 0);
    const auto files = sim::ListFiles(dir, "FS1", "SYS:DATA");
    ASSERT_TRUE(files);
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& f : *files) entries.emplace_back(f.name, f.directory);
    // Folders come first, then files, each group without regard to case: plain byte order would
    // put TRUX, starting with 0x54, before the folder starting with f, 0x66. The name starting
    // with byte 0xC3 comes last, so bytes above 0x7F count as large and not as negative.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{
                           {"f\xfc", true}, {"TRUX", true}, {"plain", false}, {"r\xe9port.txt", false}, {"\xc3\xbc" "ber.txt", false}}));
}

} // namespace
