// Run in the script window, through File > Script on fixture networks: the
// order of the servers and the captions, authentication, the dispatch of each
// line by its prefix, PUT lines copying into the volumes, the log's lines, and
// what the windows show while a run goes on. Effects are read back from the
// network: modules, console logs, files on the volumes.

#include "RunnerFixture.h"

#include "platform/vcl/Forms.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTextBlock>
#include <QTextCursor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

using Lines = std::vector<std::string>;
using vtest::RunnerTest;

// The program sets these captions on the result window. TitleRecorder collects them as they
// change, so the tests compare the whole sequence and not just the last one.
const std::string kDone = "Vextrell Result : Done";
const std::string kProcessing = "Vextrell Result : Processing";
// The number is how many servers are still waiting behind the one being worked on. A run on three
// servers therefore shows 2, 1 and 0, and a run on none shows no such caption.
std::string toGo(int i) { return "Vextrell Result : Processing " + std::to_string(i) + " to go"; }

// All files below a folder, as relative paths, folders marked with a final "/".
Lines tree(const std::string& root) {
    // Entries come back sorted by bytes, whatever order QDir gave. The PUT tests rely on this when
    // they hand two such lists to std::set_difference or compare them whole.
    Lines out;
    const QDir base(QString::fromStdString(root));
    // The lambda is held in a std::function captured by reference so that it can call itself for
    // subfolders.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& fi :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
            const std::string rel = base.relativeFilePath(fi.filePath()).toStdString();
            // A link to a folder is listed like a file, without the final slash, and not entered.
            // Otherwise a link leading out of the root would bring in foreign entries. The root
            // itself may be a link and is still listed through.
            if (fi.isDir() && !fi.isSymLink()) {
                out.push_back(rel + "/");
                walk(fi.filePath());
            } else {
                out.push_back(rel);
            }
        }
    };
    walk(base.path());
    std::sort(out.begin(), out.end());
    return out;
}

class Run : public RunnerTest {
protected:
    // The network goes in before the windows are created, so they come up over the servers and
    // connections the tests expect. GoogleTest builds a new fixture object for each test, so no
    // network, window or log carries over.
    void SetUp() override {
        RunnerTest::SetUp();
        useNetwork(vtest::RunnerNetwork());
        createAll();
    }
    // A local file to put, with its bytes.
    std::string localFile(const std::string& name, const std::string& bytes) {
        const std::string p = env.root() + "/local/" + name;
        // mkpath also succeeds when the folder is already there, so a test may put several files
        // in it.
        QDir().mkpath(QString::fromStdString(env.root() + "/local"));
        vtest::writeFile(p, bytes);
        return p;
    }
};

// ---- servers, captions, authentication --------------------------------------------------

TEST_F(Run, WorksOnTheServersFromTheLastToTheFirstUnderCountingDownCaptions) {
    // The chooser's default answer is OK on this list, so the order given here is the order the
    // run works with. It starts at the end: FS3 is logged first, under the caption "2 to go", and
    // FS1 last, under "0 to go".
    setServers({"FS1", "FS2", "FS3"});
    run({"LOAD*SYS:SYSTEM\\TRUX"});
    EXPECT_EQ(logRests(), (Lines{"FS3 --- Executed SYS:SYSTEM\\TRUX", "FS2 --- Executed SYS:SYSTEM\\TRUX",
                                 "FS1 --- Executed SYS:SYSTEM\\TRUX"}));
    EXPECT_EQ(titles->titles, (Lines{kProcessing, toGo(2), toGo(1), toGo(0), kDone}));
    for (const char* s : {"FS1", "FS2", "FS3"}) {
        const Lines m = modules(s);
        EXPECT_NE(std::find(m.begin(), m.end(), "TRUX.NLM"), m.end()) << s;
        // An ASSERT, because the lines after it index the first console entry, which must exist.
        ASSERT_EQ(console(s).size(), 1u) << s;
        EXPECT_EQ(console(s)[0].code, 0) << s;
    }
    // The consoles saw the servers in the same order as the log.
    EXPECT_LE(console("FS3")[0].time, console("FS2")[0].time);
    // Equal times pass, since two loads can fall within one tick of the clock. Only a reversed
    // order fails.
    EXPECT_LE(console("FS2")[0].time, console("FS1")[0].time);
    // Done: the caret at the start, nothing selected, the script window gone.
    const QTextCursor caret = result->reResult->textCursor();
    EXPECT_EQ(caret.position(), 0);
    EXPECT_FALSE(caret.hasSelection());
    EXPECT_TRUE(result->isVisible());
    EXPECT_FALSE(script->isVisible());
    EXPECT_EQ(script->ScriptCursor(), vcl::TCursor::crDefault);
    EXPECT_FALSE(script->CommandsHeldBack());
}

// With no server there is nothing to count down, so the first caption is followed directly by the
// last. The run still ends as usual, with the result window up and the script window closed.
TEST_F(Run, AnEmptyServerListGivesTheTwoCaptionsAndNoLine) {
    setServers({});
    run({"LOAD*SYS:SYSTEM\\TRUX"});
    EXPECT_EQ(titles->titles, (Lines{kProcessing, kDone}));
    EXPECT_TRUE(result->LogLines().empty());
    for (const char* s : {"FS1", "FS2", "FS3"}) EXPECT_TRUE(console(s).empty()) << s;
    EXPECT_TRUE(result->isVisible());
    EXPECT_FALSE(script->isVisible());
}

TEST_F(Run, AnEmptyScriptStillAuthenticatesAndLogsOnlyTheFailures) {
    // FS2's connection is attached only; the run authenticates it.
    change([](nw::sim::Network& net) {
        auto* c = net.FindConnection("FS2");
        // The state and the user are both cleared, so finding both filled in afterwards can only
        // come from this run's authentication.
        c->authState = nw::NWCC_AUTHENT_STATE_NONE;
        c->user.clear();
        return true;
    });
    setServers({"FS2", "OLD", "NOSUCH"});
    run({});
    EXPECT_EQ(logRests(), (Lines{"NOSUCH --- Authentication Failed", "OLD --- Authentication Failed"}));
    const auto net = network();
    // A successful authentication writes no line to the log, so it has to be read back from the
    // network.
    EXPECT_EQ(net.FindConnection("FS2")->authState, nw::NWCC_AUTHENT_STATE_NDS);
    EXPECT_EQ(net.FindConnection("FS2")->user, "CN=admin.O=TEST");
    EXPECT_EQ(titles->titles, (Lines{kProcessing, toGo(2), toGo(1), toGo(0), kDone}));
}

TEST_F(Run, AServerThatCannotBeHadOrAuthenticatedRunsNoneOfItsLinesAnywhere) {
    // NOSUCH is in no bindery and on no network: no handle. OLD is reachable
    // but outside the tree. FS1, the primary, must see only its own lines.
    setServers({"FS1", "OLD", "NOSUCH"});
    run({"LOAD*SYS:SYSTEM\\TRUX", "NCF*SYS:SYSTEM\\TRUXOFF", "UNLOAD*MONITOR"});
    EXPECT_EQ(logRests(), (Lines{"NOSUCH --- Authentication Failed", "OLD --- Authentication Failed",
                                 "FS1 --- Executed SYS:SYSTEM\\TRUX", "FS1 --- NCF SYS:SYSTEM\\TRUXOFF",
                                 "FS1 --- Unloaded MONITOR"}));
    const auto fs1 = console("FS1");
    // An NCF file's own commands also appear on the console, marked with the file they came from.
    // Counting only the entries without that mark leaves the three commands the script sent
    // itself.
    EXPECT_EQ(std::count_if(fs1.begin(), fs1.end(), [](const auto& l) { return l.ncf.empty(); }), 3);
    for (const char* s : {"OLD", "FS2", "FS3"}) EXPECT_TRUE(console(s).empty()) << s;
    EXPECT_EQ(modules("OLD"), Lines{});
    // The failed attempt must leave OLD's bindery connection as it was, not merely unused.
    EXPECT_EQ(network().FindConnection("OLD")->authState, nw::NWCC_AUTHENT_STATE_BIND);
}

TEST_F(Run, TheServerNameGoesIntoTheLogAsItIsHeld) {
    // The lower-case name still reaches FS2, but it is written to the log and into the UNC path
    // just as the list holds it. The copy is then looked for in FS2's own volume folder.
    setServers({"fs2"});
    const std::string local = localFile("held.txt", "abc");
    run({"LOAD*SYS:SYSTEM\\TRUX", PutLine(local, "SYS:DATA\\TRUX")});
    EXPECT_EQ(logRests(), (Lines{"fs2 --- Executed SYS:SYSTEM\\TRUX", "fs2 --- PUT \\\\fs2\\SYS\\DATA\\TRUX\\held.txt"}));
    EXPECT_EQ(vtest::readFile(volume("FS2") + "/DATA/TRUX/held.txt"), "abc");
}

// ---- the dispatch of one line -----------------------------------------------------------

struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    Lines script;
    Lines log;      // after the time and a blank, on server FS2
    // Commands started by an NCF file are included. The list is empty when a line is no command or
    // fails before anything reaches the server.
    Lines console;  // the command texts FS2's console logged, in order
    // Compared as an ordered list: modules loaded by the run stand behind those already there.
    Lines loaded;   // FS2's modules after the run
    // Changes the network before the run. Left empty, the case starts from the fixture network as
    // it is.
    std::function<void(nw::sim::Network&)> prepare = {};
};

// What FS2 has loaded at the start, and so also after a line that changes nothing. It must stand
// above the table: objects like these are initialised in the order they are written, and the table
// copies this one.
const Lines kStartModules = {"MONITOR.NLM"};

// Only the exact capital prefix at the very start of a line decides what it does, and the rest is
// its argument. LOAD*UNLOAD*X therefore asks for a module called UNLOAD*X, while "load*" or a
// leading blank makes the line no command. The injected fault is used up by one call: the first
// load fails without reaching the console, and the second goes through. The argument of over 200
// characters likewise never reaches the console but is still logged uncut.
const LineCase kLineCases[] = {
    {"Load", {"LOAD*SYS:SYSTEM\\TRUX"}, {"FS2 --- Executed SYS:SYSTEM\\TRUX"}, {"LOAD SYS:SYSTEM\\TRUX"},
     {"MONITOR.NLM", "TRUX.NLM"}},
    {"LoadFails", {"LOAD*SYS:SYSTEM\\NOPE"}, {"FS2 --- Failed SYS:SYSTEM\\NOPE"}, {"LOAD SYS:SYSTEM\\NOPE"},
     kStartModules},
    {"UnloadWithAPathUnloadsTheNameAndLogsTheWholeArgument",
     {"UNLOAD*SYS:SYSTEM\\TRUX.NLM"},
     {"FS2 --- Unloaded SYS:SYSTEM\\TRUX.NLM"},
     {"UNLOAD TRUX.NLM"},
     {"MONITOR.NLM"},
     [](nw::sim::Network& net) { net.FindServer("FS2")->modules.push_back({"TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""}); }},
    {"UnloadFails", {"UNLOAD*TRUX"}, {"FS2 --- Failed Unload TRUX"}, {"UNLOAD TRUX"}, kStartModules},
    {"Ncf",
     {"NCF*SYS:SYSTEM\\TRUXON"},
     {"FS2 --- NCF SYS:SYSTEM\\TRUXON"},
     {"NCF SYS:SYSTEM\\TRUXON", "LOAD TRUX", "LOAD DOZID -q"},
     {"MONITOR.NLM", "TRUX.NLM", "DOZID.NLM"}},
    {"NcfFails", {"NCF*SYS:SYSTEM\\NONE"}, {"FS2 --- Failed NCF SYS:SYSTEM\\NONE"}, {"NCF SYS:SYSTEM\\NONE"},
     kStartModules},
    {"LinesThatAreNoCommandWriteNothing",
     {"load*SYS:SYSTEM\\TRUX", " LOAD*SYS:SYSTEM\\TRUX", "", "Load*X", "put*\"/etc/hostname\" SYS", "PUT", "hello"},
     {},
     {},
     kStartModules},
    {"LoadStarUnloadLoadsTheModuleUnloadStarX", {"LOAD*UNLOAD*X"}, {"FS2 --- Failed UNLOAD*X"}, {"LOAD UNLOAD*X"},
     kStartModules},
    {"LoadStarMonitorDoesNotUnload", {"LOAD*UNLOAD*MONITOR"}, {"FS2 --- Failed UNLOAD*MONITOR"},
     {"LOAD UNLOAD*MONITOR"}, kStartModules},
    {"AFaultOnTheLoadCallFailsTheLine",
     {"LOAD*SYS:SYSTEM\\TRUX", "LOAD*SYS:SYSTEM\\DOZID"},
     {"FS2 --- Failed SYS:SYSTEM\\TRUX", "FS2 --- Executed SYS:SYSTEM\\DOZID"},
     {"LOAD SYS:SYSTEM\\DOZID"},
     {"MONITOR.NLM", "DOZID.NLM"},
     [](nw::sim::Network& net) { net.client.faults.push_back({"NWSMLoadNLM", "FS2", 0x8801, 1}); }},
    // A script written in an older 8-bit code page: the server gets, and the
    // log shows, the very bytes of the line.
    {"AByteOfAnEightBitCodePageReachesTheServerAsItIs",
     {"LOAD*SYS:SYSTEM\\TR\xE9X", "NCF*SYS:SYSTEM\\\xC0\xEE\xBE\x80"},
     {"FS2 --- Failed SYS:SYSTEM\\TR\xE9X", "FS2 --- Failed NCF SYS:SYSTEM\\\xC0\xEE\xBE\x80"},
     {"LOAD SYS:SYSTEM\\TR\xE9X", "NCF SYS:SYSTEM\\\xC0\xEE\xBE\x80"},
     kStartModules},
    {"ALongArgumentFailsAndIsLoggedWhole",
     {"LOAD*SYS:SYSTEM\\" + std::string(200, 'A')},
     {"FS2 --- Failed SYS:SYSTEM\\" + std::string(200, 'A')},
     {},
     kStartModules},
};

// GoogleTest finds this overload through the namespace of LineCase, so it has to stay beside the
// type. It shows a failing case field by field; prepare is left out because a function has no
// readable form.
void PrintTo(const LineCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("script", c.script)("log", c.log)("console", c.console)("loaded", c.loaded);
}

class LineDispatch : public Run, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineDispatch, LogsAndActsOnTheServer) {
    const LineCase& c = GetParam();
    // Calling an empty std::function throws, hence the test first.
    if (c.prepare) change([&](nw::sim::Network& net) {
            c.prepare(net);
            return true;
        });
    // FS2 is neither first in the network nor the primary, so a command sent to the wrong server
    // shows up in the check of the other consoles below.
    setServers({"FS2"});
    run(c.script);
    EXPECT_EQ(logRests(), c.log);
    EXPECT_EQ(consoleTexts("FS2"), c.console);
    Lines loaded = modules("FS2");
    EXPECT_EQ(loaded, c.loaded);
    for (const char* s : {"FS1", "FS3"}) EXPECT_TRUE(console(s).empty()) << s;
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDispatch, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// ---- PUT ---------------------------------------------------------------------------------

TEST_F(Run, PutCopiesTheFileIntoEachServersDestination) {
    std::string bytes;
    // The size is 17 bytes past three megabytes, so the last piece of a copy made in round blocks
    // is a short one. Adding i / 7 stretches the pattern's period from 256 to 1792 bytes, which
    // does not divide a power-of-two block, so a repeated or misplaced block changes the bytes.
    // The largest product is about 412 million and fits an int.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
    const std::string local = localFile("report with blanks.bin", bytes);
    // FS2 is left out on purpose and must not receive the file.
    setServers({"FS1", "FS3"});
    run({PutLine(local, "SYS:DATA\\TRUX"), "LOAD*SYS:SYSTEM\\TRUX"});
    EXPECT_EQ(logRests(), (Lines{"FS3 --- PUT \\\\FS3\\SYS\\DATA\\TRUX\\report with blanks.bin",
                                 "FS3 --- Executed SYS:SYSTEM\\TRUX",
                                 "FS1 --- PUT \\\\FS1\\SYS\\DATA\\TRUX\\report with blanks.bin",
                                 "FS1 --- Executed SYS:SYSTEM\\TRUX"}));
    for (const char* s : {"FS1", "FS3"})
        EXPECT_TRUE(vtest::readFile(volume(s) + "/DATA/TRUX/report with blanks.bin") == bytes) << s;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(volume("FS2") + "/DATA/TRUX/report with blanks.bin")));
    // The copy goes through the file system: the consoles saw only the loads.
    EXPECT_EQ(consoleTexts("FS1"), Lines{"LOAD SYS:SYSTEM\\TRUX"});
}

struct PutCase {
    const char* name;
    std::string line;       // with LOCAL standing for the local file's path
    Lines log;              // on FS2
    std::string written;    // the file that must then exist below FS2's volumes ("" = none)
};

// The destination starts one character after the closing quote, whatever that character is. With
// "SYS\DATA\TRUX directly behind the quote, YS\DATA\TRUX is left, which names no volume; with
// "_SYS\DATA the underscore goes and SYS\DATA works. The opening quote may be missing. A copy that
// succeeds logs the full UNC path with the file's name added, and one that fails logs only the
// destination as read from the line.
const PutCase kPutCases[] = {
    {"AsTheButtonWritesIt", "PUT*\"LOCAL\" SYS\\DATA\\TRUX", {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"},
     "SYS/DATA/TRUX/a.txt"},
    {"WithoutTheBlankTheDestinationLosesItsFirstCharacter", "PUT*\"LOCAL\"SYS\\DATA\\TRUX",
     {"FS2 --- Failed PUT YS\\DATA\\TRUX"}, ""},
    {"WithoutTheBlankAnyFirstCharacterGoes", "PUT*\"LOCAL\"_SYS\\DATA", {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\a.txt"},
     "SYS/DATA/a.txt"},
    {"AnEmptyDestinationNamesNoVolume", "PUT*\"LOCAL\" ", {"FS2 --- Failed PUT "}, ""},
    {"DestinationCaseDoesNotMatter", "PUT*\"LOCAL\" sys\\data\\trux", {"FS2 --- PUT \\\\FS2\\sys\\data\\trux\\a.txt"},
     "SYS/DATA/TRUX/a.txt"},
    {"AMissingFolderIsNotCreated", "PUT*\"LOCAL\" SYS\\DATA\\NEW", {"FS2 --- Failed PUT SYS\\DATA\\NEW"}, ""},
    {"AMissingVolume", "PUT*\"LOCAL\" VOL9\\DATA", {"FS2 --- Failed PUT VOL9\\DATA"}, ""},
    {"AnotherVolume", "PUT*\"LOCAL\" VOL1", {"FS2 --- PUT \\\\FS2\\VOL1\\a.txt"}, "VOL1/a.txt"},
    {"DotDotCannotLeaveTheVolume", "PUT*\"LOCAL\" SYS\\..\\..\\..", {"FS2 --- Failed PUT SYS\\..\\..\\.."}, ""},
    {"AColonInTheDestination", "PUT*\"LOCAL\" SYS\\C:\\tmp", {"FS2 --- Failed PUT SYS\\C:\\tmp"}, ""},
    {"AMissingLocalFileIsAFailedPut", "PUT*\"/nonexistent/a.txt\" SYS\\DATA\\TRUX",
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"NoQuoteAtAll", "PUT*SYS\\DATA", {"FS2 --- Failed PUT YS\\DATA"}, ""},
    {"NoLeadingQuote", "PUT*LOCAL\" SYS\\DATA\\TRUX", {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"},
     "SYS/DATA/TRUX/a.txt"},
};

// The line is shown with LOCAL still in it, so the output does not depend on the temporary folder.
void PrintTo(const PutCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("line", c.line)("log", c.log)("written", c.written);
}

class PutLines : public Run, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutLines, CopyOrFailAsTheDestinationSays) {
    const PutCase& c = GetParam();
    // The carriage return and line feed would show a copy that translates line ends.
    const std::string local = localFile("a.txt", "put me\r\n");
    std::string line = c.line;
    // Replaces the five letters of the placeholder. Lines without it, such as the one naming a
    // missing local file, run as they stand.
    if (const auto at = line.find("LOCAL"); at != std::string::npos) line.replace(at, 5, local);
    // Taken after the local file is written and before the run, so any difference found later was
    // made by the run.
    const Lines before = tree(env.networkDir() + "/volumes"), beforeLocal = tree(env.root() + "/local");
    setServers({"FS2"});
    // The run goes on after the line, whatever it gave.
    run({line, "LOAD*SYS:SYSTEM\\TRUX"});
    Lines expected = c.log;
    // The load after the PUT must be logged in every case, because a failed copy does not end the
    // script.
    expected.push_back("FS2 --- Executed SYS:SYSTEM\\TRUX");
    EXPECT_EQ(logRests(), expected);
    Lines after = tree(env.networkDir() + "/volumes");
    Lines added;
    // Both lists must be sorted for this, which tree() sees to. Folders are in them too, so a
    // destination folder made by a failed PUT would be found as well.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    if (c.written.empty()) {
        EXPECT_EQ(added, Lines{}) << "written although the put failed";
    } else {
        EXPECT_EQ(added, Lines{"FS2/" + c.written});
        EXPECT_EQ(vtest::readFile(env.networkDir() + "/volumes/FS2/" + c.written), "put me\r\n");
    }
    EXPECT_EQ(tree(env.root() + "/local"), beforeLocal) << "the local side changed";
}

INSTANTIATE_TEST_SUITE_P(Put, PutLines, ::testing::ValuesIn(kPutCases),
                         [](const ::testing::TestParamInfo<PutCase>& i) { return std::string(i.param.name); });

TEST_F(Run, PutReplacesAFileAlreadyOnTheServer) {
    // The old file is longer than the new one, so a copy that did not cut the target first would
    // leave some of its 5000 bytes behind.
    vtest::writeFile(volume("FS2") + "/DATA/TRUX/a.txt", std::string(5000, 'o'));
    const std::string local = localFile("a.txt", "new");
    setServers({"FS2"});
    // PutLine turns both colons into backslashes, as the logged path shows. A colon written by
    // hand into a PUT line's destination makes the copy fail, as the table above has it.
    run({PutLine(local, "SYS:DATA:TRUX")});
    EXPECT_EQ(logRests(), Lines{"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"});
    EXPECT_EQ(vtest::readFile(volume("FS2") + "/DATA/TRUX/a.txt"), "new");
}

// ---- PUT stays on its volume -------------------------------------------------------------

// Every entry below a folder with what it holds: a file's bytes and
// modification time, a link's target; links are not followed.
std::map<std::string, std::string> contents(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const std::string& rel : tree(root)) {
        const std::string path = root + "/" + rel;
        struct stat st {};
        // lstat looks at the entry itself. This works with the names from tree(), because only
        // real folders carry the final slash, which would make the system follow a link.
        if (::lstat(path.c_str(), &st) != 0) {
            // The entry went away between the listing and this call. The mark makes the comparison
            // fail instead of hiding it.
            out[rel] = "gone";
        } else if (S_ISLNK(st.st_mode)) {
            out[rel] = "-> " + QFileInfo(QString::fromStdString(path)).symLinkTarget().toStdString();
        } else if (S_ISREG(st.st_mode)) {
            // The modification time is part of the value, so rewriting a file with the same bytes
            // still counts as a change.
            out[rel] = vtest::readFile(path) + " @" + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
        } else {
            out[rel] = "";
        }
    }
    return out;
}

// Moves a folder of the network out to `to` and leaves a link to it in its place.
bool moveOutAndLink(const std::string& from, const std::string& to) {
    // The rename comes first because symlink fails while the name is taken. If it fails, the link
    // is not tried and errno still tells why, which the test prints.
    return ::rename(from.c_str(), to.c_str()) == 0 && ::symlink(to.c_str(), from.c_str()) == 0;
}

struct EscapeCase {
    const char* name;
    // Lays out FS2's folders below `volumes` and a folder `outside` the
    // network that already holds secret.txt; false when that failed.
    bool (*arrange)(const std::string& volumes, const std::string& outside);
    Lines log;            // of PUT*"a.txt" SYS\DATA\TRUX on FS2
    std::string written;  // the file below `volumes` that then holds the put bytes ("" = none)
};

// The first five cases lead out of the volume, by a second hard link or by a symbolic link at each
// level from the folder of all volumes down to the destination folder, and must be refused. The
// last two are plain targets that must still be written, so refusing everything would not pass.
const EscapeCase kEscapeCases[] = {
    {"ATargetThatIsASecondLinkOfAFileOutside",
     [](const std::string& volumes, const std::string& outside) {
         // Both names share one file, so writing to the target in place would change secret.txt
         // without any symbolic link on the path.
         return ::link((outside + "/secret.txt").c_str(), (volumes + "/FS2/SYS/DATA/TRUX/a.txt").c_str()) == 0;
     },
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"AServerFolderThatIsALinkOut",
     [](const std::string& volumes, const std::string& outside) {
         return moveOutAndLink(volumes + "/FS2", outside + "/FS2");
     },
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"AVolumeFolderThatIsALinkOut",
     [](const std::string& volumes, const std::string& outside) {
         return moveOutAndLink(volumes + "/FS2/SYS", outside + "/SYS");
     },
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"TheFolderOfAllVolumesIsALinkOut",
     [](const std::string& volumes, const std::string& outside) {
         return moveOutAndLink(volumes, outside + "/volumes");
     },
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"AFolderOnTheVolumeThatIsALinkOut",
     [](const std::string& volumes, const std::string& outside) {
         return moveOutAndLink(volumes + "/FS2/SYS/DATA/TRUX", outside + "/TRUX");
     },
     {"FS2 --- Failed PUT SYS\\DATA\\TRUX"}, ""},
    {"ANewTarget", [](const std::string&, const std::string&) { return true; },
     {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"}, "FS2/SYS/DATA/TRUX/a.txt"},
    {"AnExistingTargetOfOneLink",
     [](const std::string& volumes, const std::string&) {
         vtest::writeFile(volumes + "/FS2/SYS/DATA/TRUX/a.txt", std::string(5000, 'o'));
         return true;
     },
     {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"}, "FS2/SYS/DATA/TRUX/a.txt"},
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("log", c.log)("written", c.written);
}

class PutEscapes : public Run, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(PutEscapes, NothingOutsideTheVolumeIsWrittenOrMade) {
    const EscapeCase& c = GetParam();
    const std::string volumes = env.networkDir() + "/volumes";
    const std::string outside = env.root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(volumes + "/FS2/SYS/DATA/TRUX")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(outside)));
    vtest::writeFile(outside + "/secret.txt", "outside the network");
    // Long ago, so that a rewrite shows in the time whatever its speed.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // The time is set before arrange runs and before the first look, so both looks expect this old
    // time.
    ASSERT_EQ(::utimensat(AT_FDCWD, (outside + "/secret.txt").c_str(), past, 0), 0);
    ASSERT_TRUE(c.arrange(volumes, outside)) << std::strerror(errno);
    // Taken after arrange, so folders moved out belong to the starting state and only what the PUT
    // does can make a difference.
    const auto beforeOutside = contents(outside);
    const Lines beforeVolumes = tree(volumes);

    const std::string local = localFile("a.txt", "put me\r\n");
    setServers({"FS2"});
    run({"PUT*\"" + local + "\" SYS\\DATA\\TRUX"});
    EXPECT_EQ(logRests(), c.log);
    EXPECT_EQ(contents(outside), beforeOutside) << "written or made outside the volume";
    EXPECT_EQ(vtest::readFile(outside + "/secret.txt"), "outside the network");
    Lines expected = beforeVolumes;
    if (!c.written.empty()) {
        expected.push_back(c.written);
        std::sort(expected.begin(), expected.end());
        // A target that already existed is in the list from before and is then added again.
        // Sorting brings the two next to each other and unique drops one; a new target stays in
        // once.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(vtest::readFile(volumes + "/" + c.written), "put me\r\n");
    }
    // The whole tree must match, so a leftover temporary file or a lost entry fails the test too.
    EXPECT_EQ(tree(volumes), expected);
}

INSTANTIATE_TEST_SUITE_P(Put, PutEscapes, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& i) { return std::string(i.param.name); });

// ---- the result window across runs --------------------------------------------------------

TEST_F(Run, ARunAppendsToAnOpenResultWindowAndStartsEmptyAfterItWasClosed) {
    setServers({"FS1"});
    run({"LOAD*SYS:SYSTEM\\TRUX"});
    ASSERT_EQ(result->LogLines().size(), 1u);
    ASSERT_TRUE(result->isVisible());
    // The network keeps its state between runs, so this unloads the module the first run loaded.
    run({"UNLOAD*TRUX"});
    EXPECT_EQ(logRests(), (Lines{"FS1 --- Executed SYS:SYSTEM\\TRUX", "FS1 --- Unloaded TRUX"}));
    EXPECT_EQ(titles->titles.back(), kDone);
    // Closing the window is what empties the log; the run after it must show only its own line.
    result->close();
    ASSERT_FALSE(result->isVisible());
    run({"NCF*SYS:SYSTEM\\TRUXON"});
    EXPECT_EQ(logRests(), Lines{"FS1 --- NCF SYS:SYSTEM\\TRUXON"});
}

TEST_F(Run, AnEightBitScriptFileIsSentLoggedAndSavedByteForByte) {
    const std::string file = env.root() + "/cp.vxs";
    // The escape ends at X because X is no hexadecimal digit. A digit or a letter from A to F
    // there would be taken as part of it.
    vtest::writeFile(file, "LOAD*SYS:SYSTEM\\TR\xE9X\r\n");
    setServers({"FS2"});
    fileScript([&](TfrmScript& s) {
        // The answer is queued before the click, because the file dialog opens and returns within
        // it.
        dialogs.QueueFile(file);
        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(s.bRun, Qt::LeftButton);
    });
    ASSERT_TRUE(scriptShown);
    EXPECT_EQ(consoleTexts("FS2"), Lines{"LOAD SYS:SYSTEM\\TR\xE9X"});
    ASSERT_EQ(logRests(), Lines{"FS2 --- Failed SYS:SYSTEM\\TR\xE9X"});
    const std::string saved = env.root() + "/run.log";
    dialogs.QueueFile(saved);
    QTest::mouseClick(result->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(vtest::readFile(saved), result->LogLines().at(0) + "\r\n");
}

// A script line of a megabyte, opened from a file, fails and is logged with
// its whole argument, and the log saves it byte for byte (how long the log
// takes to show such a line is measured in bench_scripts).
TEST_F(Run, AScriptLineOfAMegabyteIsLoggedWholeWithoutStoppingTheRun) {
    const std::string argument = "SYS:SYSTEM\\" + std::string(std::size_t{1} << 20, 'x');
    const std::string file = env.root() + "/long.vxs";
    vtest::writeFile(file, "LOAD*" + argument + "\r\n");
    setServers({"FS2"});
    fileScript([&](TfrmScript& s) {
        dialogs.QueueFile(file);
        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(s.bRun, Qt::LeftButton);
    });
    ASSERT_TRUE(scriptShown);
    const Lines rests = logRests();
    ASSERT_EQ(rests.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure reports the size and does not print a megabyte
    // of text twice.
    EXPECT_TRUE(rests[0] == "FS2 --- Failed " + argument) << rests[0].size() << " bytes logged";
    const std::string saved = env.root() + "/run.log";
    dialogs.QueueFile(saved);
    QTest::mouseClick(result->SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(vtest::readFile(saved) == result->LogLines().at(0) + "\r\n");
}

// ---- while the run goes on ---------------------------------------------------------------------

TEST_F(Run, DuringTheRunTheScriptWindowStaysBusyOnScreenAndACloseWaitsForTheEnd) {
    // One look at the windows during the run. The looks are only collected there and checked after
    // the run has ended.
    struct Seen {
        bool scriptVisible, scriptModal, busy, heldBack, editable, resultVisible;
        std::string caption;
    };
    std::vector<Seen> seen;
    // Looks at the windows each time the run lets messages through.
    QTimer watcher;
    // An interval of zero fires whenever events are processed, so no pause in which the run
    // handles messages goes by without a look.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        TfrmScript& s = *script;
        if (!s.Running()) return;
        seen.push_back({s.isVisible(), QApplication::activeModalWidget() == &s,
                        s.ScriptCursor() == vcl::TCursor::crHourGlass && s.cursor().shape() == Qt::WaitCursor,
                        s.CommandsHeldBack() && !s.bRun->isEnabled() && !s.Button1->isEnabled() &&
                            !s.Button4->isEnabled(),
                        !s.mScript->isReadOnly() && s.mScript->isEnabled(), result->isVisible(), result->Caption()});
        // Done once, after the first look is stored. The later looks then show that none of these
        // attempts closed the window or released its commands.
        if (seen.size() == 1) {
            // The user cancels, tries the close box and Run again mid-run.
            QTest::mouseClick(s.Button6, Qt::LeftButton);
            s.close();
            QTest::keyClick(&s, Qt::Key_Escape);
            s.bRun->click();
            // A click on a disabled button does nothing by itself, so the handler is also called
            // directly: it has to refuse a second run on its own.
            s.bRunClick();
        }
    });
    setServers({"FS1", "FS2"});
    fileScript([&](TfrmScript& s) {
        setScript({"LOAD*SYS:SYSTEM\\TRUX", "UNLOAD*TRUX"});
        // The run takes place inside the click, so the watcher must be going before it.
        watcher.start();
        QTest::mouseClick(s.bRun, Qt::LeftButton);
        watcher.stop();
        EXPECT_FALSE(s.isVisible()) << "the window stays after the run";
    });
    ASSERT_TRUE(scriptShown);
    EXPECT_TRUE(scriptWasModal);
    // Two servers with two lines each call for at least four looks. It also keeps the loop below
    // from passing on an empty list.
    ASSERT_GE(seen.size(), 4u);
    std::set<std::string> captions;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].scriptVisible);
        EXPECT_TRUE(seen[i].scriptModal);
        EXPECT_TRUE(seen[i].busy);
        EXPECT_TRUE(seen[i].heldBack);
        EXPECT_TRUE(seen[i].editable);
        EXPECT_TRUE(seen[i].resultVisible);
        captions.insert(seen[i].caption);
    }
    // The opening caption and the final one are never seen here, since messages are handled only
    // while a server is being worked on.
    EXPECT_EQ(captions, (std::set<std::string>{toGo(1), toGo(0)}));
    // Every line ran once on each server: neither Run mid-run did anything.
    EXPECT_EQ(logRests(), (Lines{"FS2 --- Executed SYS:SYSTEM\\TRUX", "FS2 --- Unloaded TRUX",
                                 "FS1 --- Executed SYS:SYSTEM\\TRUX", "FS1 --- Unloaded TRUX"}));
    EXPECT_EQ(titles->titles, (Lines{kProcessing, toGo(1), toGo(0), kDone}));
    EXPECT_FALSE(script->isVisible());
    EXPECT_EQ(script->ScriptCursor(), vcl::TCursor::crDefault);
    EXPECT_FALSE(script->CommandsHeldBack());
    EXPECT_TRUE(script->bRun->isEnabled());
    // File > Script went on after the window had closed.
    EXPECT_EQ(chooser->DstList->Count(), 0);
}

TEST_F(Run, AHandleThatCannotBeHadForALineFailsThatLineAndSendsNothing) {
    setServers({"FS2"});
    fileScript([&](TfrmScript& s) {
        setScript({"UNLOAD*MONITOR", "LOAD*SYS:SYSTEM\\TRUX"});
        // After the authentication, before the first line: FS2 can no longer
        // be reached by name.
        QTimer::singleShot(0, [this] {
            for (const char* call : {"NWCCOpenConnByName", "NWGetConnectionHandle"})
                ASSERT_TRUE(nw::sim::AddFault(env.networkDir(), {call, "FS2", 0x880F, -1}));
        });
        QTest::mouseClick(s.bRun, Qt::LeftButton);
    });
    // The authentication had already succeeded, so each line fails by itself with its own text,
    // and the second is still tried after the first.
    EXPECT_EQ(logRests(), (Lines{"FS2 --- Failed Unload MONITOR", "FS2 --- Failed SYS:SYSTEM\\TRUX"}));
    EXPECT_EQ(consoleTexts("FS2"), Lines{});
    EXPECT_EQ(consoleTexts("FS1"), Lines{}) << "sent to the primary instead";
    // MONITOR is still loaded, so the unload was not merely logged as failed.
    EXPECT_EQ(modules("FS2"), kStartModules);
}

TEST_F(Run, EditsDuringTheRunReachTheLinesNotYetRead) {
    setServers({"FS1", "FS2"});
    fileScript([&](TfrmScript& s) {
        setScript({"LOAD*SYS:SYSTEM\\TRUX", "LOAD*SYS:SYSTEM\\DOZID"});
        // Before FS2's first line: its second line becomes an unload, and a
        // third line is added, which FS2 (whose count is taken) never reads.
        QTimer::singleShot(0, [&s] {
            // Blocks are counted from zero, so this is the script's second line. Its text is
            // selected up to the end, and the insertion then replaces it.
            QTextCursor c(s.mScript->document()->findBlockByNumber(1));
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.insertText("UNLOAD*MONITOR");
            s.AppendScriptLine("NCF*SYS:SYSTEM\\TRUXOFF");
        });
        QTest::mouseClick(s.bRun, Qt::LeftButton);
    });
    // Each line is read when its turn comes, but the number of lines is taken once per server. FS2
    // therefore runs the changed second line and stops after two, while FS1 counts anew and runs
    // all three.
    EXPECT_EQ(logRests(), (Lines{"FS2 --- Executed SYS:SYSTEM\\TRUX", "FS2 --- Unloaded MONITOR",
                                 "FS1 --- Executed SYS:SYSTEM\\TRUX", "FS1 --- Unloaded MONITOR",
                                 "FS1 --- NCF SYS:SYSTEM\\TRUXOFF"}));
    // FS2 keeps TRUX because it never reached the added NCF line. On FS1 that line unloads TRUX as
    // well, which leaves nothing loaded.
    EXPECT_EQ(modules("FS2"), Lines{"TRUX.NLM"});
    EXPECT_EQ(modules("FS1"), Lines{});
}

} // namespace
