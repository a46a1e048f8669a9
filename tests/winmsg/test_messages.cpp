// Window messages: hidden windows, posted versus sent messages, window objects
// of other layers, registered message numbers shared between processes, and
// broadcasts that reach the hidden windows of another program.

#include "platform/win/FileMapping.h"
#include "platform/win/Messages.h"

#include "support/TempEnv.h"
#include "winmsg/Processes.h"
#include "winmsg/RuntimeLeftovers.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QtTest/QTest>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace win;

// The defaulted equality compares all three values, so a test can check a whole delivery log
// against a literal list. That catches a lost, repeated or reordered message in one comparison.
struct Got {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Got&) const = default;
};
// Lets a failed comparison print the numbers of each message instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.message << ", " << g.wParam << ", " << g.lParam << "}";
}

// A hidden window that keeps what it gets; destroyed with the fixture.
class LoggingWindow {
public:
    // The procedure captures `this`, so the object must stay at its address for as long as the
    // handle lives. `answer` is captured by value because the parameter is gone once the
    // constructor returns.
    explicit LoggingWindow(LRESULT answer = 0) {
        handle = AllocateHWnd([this, answer](UINT m, WPARAM w, LPARAM l) -> LRESULT {
            got.push_back({m, w, l});
            return answer;
        });
    }
    // The window goes first, while `got` still exists: members are destroyed only after this body,
    // so no delivery can reach a dead vector.
    ~LoggingWindow() { DeallocateHWnd(handle); }
    HWND handle = 0;
    std::vector<Got> got;
};

// Starts and ends each test with recording off, an empty call log and an empty event queue. These
// states belong to the process, not to the fixture, so one test's leftovers would otherwise show
// up in the next.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before `processEvents`, which needs an application object to do its work.
        wtest::EnsureCoreApplication();
        // A message left in the queue by another test must not leak in.
        QCoreApplication::processEvents();
        SetCallRecording(false);
        ClearRecordedCalls();
    }
    void TearDown() override {
        SetCallRecording(false);
        ClearRecordedCalls();
        // Closes this process's broadcast socket, so that the first window of the next test starts
        // listening afresh. `env` is a member and is still alive at this point.
        StopListeningForBroadcasts();
    }
    vtest::TempEnv env;
};

TEST_F(Messages, PostedMessagesWaitForTheLoopAndArriveInOrder) {
    LoggingWindow window;
    ASSERT_NE(window.handle, 0u);
    // TRUE says only that the message was queued; the procedure has not run yet.
    EXPECT_EQ(PostMessageA(window.handle, WM_USER + 2, 0, 0), TRUE);
    EXPECT_EQ(PostMessageA(window.handle, WM_USER + 7, 7, -3), TRUE);
    EXPECT_TRUE(window.got.empty()) << "PostMessageA delivered at once";
    QCoreApplication::processEvents();
    const std::vector<Got> expected = {{WM_USER + 2, 0, 0}, {WM_USER + 7, 7, -3}};
    EXPECT_EQ(window.got, expected);
}

TEST_F(Messages, SentMessagesRunAtOnceAndReturnTheProcedureResult) {
    LoggingWindow window(42);
    // The 42 given to the window comes back as the result, with no turn of the event loop in
    // between. WM_LBUTTONUP is plain payload in the last argument here.
    EXPECT_EQ(SendMessageA(window.handle, WM_USER + 1, 0, WM_LBUTTONUP), 42);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0], (Got{WM_USER + 1, 0, WM_LBUTTONUP}));
    // The default procedure answers 0, not the window's 42, so it does not hand the message on to
    // the window's own procedure for a result.
    EXPECT_EQ(DefWindowProcA(window.handle, 0x1234, 1, 2), 0);
}

TEST_F(Messages, AMessageForADestroyedWindowIsDropped) {
    // Kept outside the window so that it can still be read after the window is gone.
    std::vector<Got> got;
    const HWND h = AllocateHWnd([&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
        got.push_back({m, w, l});
        return 0;
    });
    // Accepted because the window still exists at this moment. The drop happens later, when the
    // queue is worked through and the handle no longer leads to a procedure.
    EXPECT_EQ(PostMessageA(h, WM_USER, 0, 0), TRUE);
    DeallocateHWnd(h);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(IsWindow(h), FALSE);
    // Clearing the error first proves that the code read below was set by the failing post and not
    // by an earlier call.
    SetLastError(0);
    EXPECT_EQ(PostMessageA(h, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // An empty function object is refused with handle 0, so no window can exist that has nothing
    // to call.
    EXPECT_EQ(AllocateHWnd(WindowProc()), 0u);
}

TEST_F(Messages, AWindowProcedureMayPostToItself) {
    std::vector<UINT> got;
    // The procedure needs the handle that `AllocateHWnd` returns only after taking the procedure.
    // Declaring `h` first and capturing it by reference solves this, since the procedure first
    // runs after the assignment.
    HWND h = 0;
    h = AllocateHWnd([&](UINT m, WPARAM, LPARAM) -> LRESULT {
        got.push_back(m);
        if (m == WM_USER) PostMessageA(h, WM_USER + 1, 0, 0);
        return 0;
    });
    PostMessageA(h, WM_USER, 0, 0);
    QCoreApplication::processEvents();
    // The second message is queued while the first is being handled. Whether the same pass or the
    // next one delivers it is left open; two passes are enough either way.
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    DeallocateHWnd(h);
}

// Stands in for a window owned by another layer and logs each call it gets. Its `deliver` answers
// 5, a value that a default answer of 0 could not be mistaken for.
class RecordingSink : public WindowSink {
public:
    // Returns the visibility from before the command, which is what `ShowWindow` passes back to
    // its caller. The old value has to be saved before `visible` is overwritten.
    bool show(int command) override {
        commands.push_back(command);
        const bool before = visible;
        visible = command != SW_HIDE;
        return before;
    }
    void setExStyle(LONG style) override { styles.push_back(style); }
    bool setForeground() override {
        ++foreground;
        return true;
    }
    LRESULT deliver(UINT m, WPARAM w, LPARAM l) override {
        got.push_back({m, w, l});
        return 5;
    }
    bool visible = true;
    std::vector<int> commands;
    std::vector<LONG> styles;
    std::vector<Got> got;
    int foreground = 0;
};

TEST_F(Messages, WindowObjectsOfOtherLayersGetShowStyleForegroundAndMessages) {
    RecordingSink sink;
    // Only a fresh handle value, with no window behind it until the sink is registered. The sink
    // is held by pointer and lives on this stack, so it is unregistered before the test ends.
    const HWND h = NewHandleValue();
    ASSERT_TRUE(RegisterWindowSink(h, &sink));
    EXPECT_FALSE(RegisterWindowSink(h, &sink)) << "a handle is taken once";
    // The broadcast handle addresses every window at once, so no single sink may claim it.
    EXPECT_FALSE(RegisterWindowSink(HWND_BROADCAST, &sink));

    EXPECT_EQ(ShowWindow(h, SW_HIDE), TRUE);  // was visible
    EXPECT_EQ(ShowWindow(h, SW_HIDE), FALSE); // was hidden
    // The result tells the earlier state, not success: the window was hidden, so showing it gives
    // FALSE although the command reaches the sink.
    EXPECT_EQ(ShowWindow(h, SW_SHOW), FALSE);
    EXPECT_EQ(sink.commands, (std::vector<int>{SW_HIDE, SW_HIDE, SW_SHOW}));

    // Each call returns the style it replaces: 0 at first, then WS_EX_TOOLWINDOW when
    // WS_EX_APPWINDOW takes its place. The sink is told of both changes.
    EXPECT_EQ(SetWindowLongA(h, GWL_EXSTYLE, WS_EX_TOOLWINDOW), 0);
    EXPECT_EQ(SetWindowLongA(h, GWL_EXSTYLE, WS_EX_APPWINDOW), WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongA(h, GWL_EXSTYLE), WS_EX_APPWINDOW);
    EXPECT_EQ(sink.styles, (std::vector<LONG>{WS_EX_TOOLWINDOW, WS_EX_APPWINDOW}));
    // A result of 0 is ambiguous, since it is also a valid earlier style, as seen above. Only the
    // last error separates the refused index from a success.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongA(h, -99, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    EXPECT_EQ(SetForegroundWindow(h), TRUE);
    EXPECT_EQ(sink.foreground, 1);
    EXPECT_EQ(GetForegroundWindow(), h);

    // Both ways of delivery end in `deliver`: the sent message runs at once and brings back the
    // sink's 5, the posted one waits for the loop.
    EXPECT_EQ(SendMessageA(h, WM_USER, 1, 2), 5);
    PostMessageA(h, WM_USER + 1, 3, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.got, (std::vector<Got>{{WM_USER, 1, 2}, {WM_USER + 1, 3, 4}}));

    // Removing the sink also gives up the foreground, so the foreground handle never names a
    // window that is gone.
    UnregisterWindowSink(h);
    EXPECT_EQ(IsWindow(h), FALSE);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    SetLastError(0);
    EXPECT_EQ(ShowWindow(h, SW_SHOW), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Still the three commands from before: the failed `ShowWindow` did not touch the sink, which
    // by then might have been destroyed in real use.
    EXPECT_EQ(sink.commands.size(), 3u);
}

TEST_F(Messages, EveryCallIsRecordedInOrderWhileRecordingIsOn) {
    LoggingWindow window;
    PostMessageA(window.handle, WM_USER, 1, 1); // not recorded
    SetCallRecording(true);
    PostMessageA(window.handle, WM_USER + 2, 0, 0);
    // Recorded with result 0, because a window made by `AllocateHWnd` was not visible before. The
    // arguments and the result are both part of the record.
    ShowWindow(window.handle, SW_SHOW);
    const UINT number = RegisterWindowMessageA("Vextrell");
    SetCursorPosSource([] { return POINT{12, 34}; });
    POINT p;
    EXPECT_EQ(GetCursorPos(&p), TRUE);
    EXPECT_EQ(p, (POINT{12, 34}));
    // Without a source the call fails and sets the point to 0, 0, so a caller that ignores the
    // result does not go on with the old 12, 34.
    SetCursorPosSource(nullptr);
    EXPECT_EQ(GetCursorPos(&p), FALSE);
    EXPECT_EQ(p, (POINT{0, 0}));

    std::vector<std::string> lines;
    for (const WinCall& c : RecordedCalls()) lines.push_back(c.str());
    char h[16];
    // The log writes handles as upper case hexadecimal with a 0x prefix, while message numbers are
    // decimal: WM_USER + 2 appears as 1026. Two characters, at most eight digits and the
    // terminator fit in the 16 bytes.
    std::snprintf(h, sizeof h, "0x%X", window.handle);
    const std::vector<std::string> expected = {
        std::string("PostMessageA(") + h + ", 1026, 0, 0) = 1",
        std::string("ShowWindow(") + h + ", 5) = 0",
        "RegisterWindowMessageA(\"Vextrell\") = " + std::to_string(number),
        "GetCursorPos(12, 34) = 1",
        "GetCursorPos(0, 0) = 0",
    };
    EXPECT_EQ(lines, expected);
    // Asking by name filters the same log; the successful and the failed call both count.
    EXPECT_EQ(RecordedCalls("GetCursorPos").size(), 2u);
}

// ---- registered messages ---------------------------------------------------------------

TEST_F(Messages, RegisteredNumbersIgnoreTheCaseOfLettersAndStayInTheirRange) {
    // Registered numbers lie from 0xC000 to 0xFFFF, clear of the WM_USER numbers that the other
    // tests use for private messages.
    const UINT a = RegisterWindowMessageA("Vextrell");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    for (const char* same : {"VEXTRELL", "vextrell", "vExTrElL"}) EXPECT_EQ(RegisterWindowMessageA(same), a) << same;
    EXPECT_NE(RegisterWindowMessageA("Vextrell2"), a);
    // Only a to z fold: other bytes are compared as they are.
    EXPECT_NE(RegisterWindowMessageA("Vextrell\xE6"), RegisterWindowMessageA("Vextrell\xC6"));

    struct Refused {
        const char* name;
        const char* why;
    };
    // These two are named variables because the table and the calls below use their `c_str()`
    // pointers. They mark the limit from both sides: 255 characters are accepted, 256 are refused.
    const std::string tooLong(256, 'x');
    const std::string longest(255, 'x');
    // A refused name gives 0, which lies outside the valid range and so cannot be taken for a
    // message number.
    for (const Refused& r : {Refused{nullptr, "null"}, Refused{"", "empty"}, Refused{tooLong.c_str(), "256 chars"}})
        EXPECT_EQ(RegisterWindowMessageA(r.name), 0u) << r.why;
    EXPECT_NE(RegisterWindowMessageA(longest.c_str()), 0u);
}

TEST_F(Messages, ManyNamesGetDistinctNumbersAndAnotherProcessGetsTheSame) {
    // 2000 names in 16384 numbers: a plain hash would give some of them the
    // same number (hundreds, on average); the session table must not.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) names.push_back("Name-" + std::to_string(i));
    std::vector<UINT> numbers;
    for (const auto& n : names) numbers.push_back(RegisterWindowMessageA(n.c_str()));
    // A set drops duplicates, so its size equals the number of names only if no two names share a
    // number.
    EXPECT_EQ(std::set<UINT>(numbers.begin(), numbers.end()).size(), names.size());

    // The other process asks for a sample, in another order and case.
    std::vector<std::string> args = {"register"};
    std::vector<UINT> wanted;
    // Steps down by 97 from 1999 to 59, which makes 21 names. The reversed order shows that a
    // number belongs to its name and not to the order of registration.
    for (int i = 1999; i >= 0; i -= 97) {
        std::string upper = names[i];
        // The cast to unsigned char is required: `toupper` is undefined for negative values, which
        // a plain char can hold.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        args.push_back(upper);
        wanted.push_back(numbers[i]);
    }
    args.push_back("VEXTRELL");
    wanted.push_back(RegisterWindowMessageA("Vextrell"));
    // This process has registered all the names by now, so the peer has to find the existing
    // numbers rather than hand out its own.
    wtest::Child peer(WINMSG_PEER, args);
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.wait(), 0) << peer.errors();
    std::vector<UINT> theirs;
    std::istringstream lines(peer.output());
    // The peer prints one decimal number per line in the order of its arguments, so the two lists
    // can be compared position by position.
    for (std::string line; std::getline(lines, line);) theirs.push_back(static_cast<UINT>(std::stoul(line)));
    EXPECT_EQ(theirs, wanted);
}

TEST_F(Messages, AProcessThatRegistersFirstDecidesForTheOthers) {
    wtest::Child first(WINMSG_PEER, {"register", "FirstComer"});
    // The first process has ended before this one asks, so the number must outlive the process
    // that registered it. The lower case spelling below shows that folding holds across processes
    // too.
    ASSERT_EQ(first.wait(), 0);
    const UINT theirs = static_cast<UINT>(std::stoul(first.output()));
    EXPECT_EQ(RegisterWindowMessageA("firstcomer"), theirs);
}

// ---- the session folder ----------------------------------------------------------------

// Each case starts from an unset XDG_RUNTIME_DIR and from the leftovers of
// another user at the shared temporary folder's old place, which nothing may
// use any longer.
class SessionFolder : public Messages {
protected:
    void SetUp() override {
        Messages::SetUp();
        tmp = env.root() + "/tmp";
        ::mkdir(tmp.c_str(), 0777);
        ::chmod(tmp.c_str(), 01777);
        // Copied into strings before the variables are changed, since the pointer from `getenv`
        // may not survive a `setenv`. The optional keeps an unset variable apart from an empty
        // one.
        savedTmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        savedHome = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        const std::string shared = tmp + "/vextrell-" + std::to_string(::geteuid());
        // Giving a folder to another user takes rights that a normal test run lacks, so a link is
        // left there instead. Either way the old place is occupied by something unusable.
        ASSERT_TRUE(wtest::LeaveLeftover(shared, wtest::CanActAsOtherUser() ? wtest::Leftover::OthersFolder
                                                                            : wtest::Leftover::LinkToOurs,
                                         env.root()));
    }
    // The two XDG variables go back to the folders of `env`, not to saved values. The base class
    // comes last, so its cleanup runs with the usual environment in place.
    void TearDown() override {
        Restore("TMPDIR", savedTmp);
        Restore("HOME", savedHome);
        ::setenv("XDG_RUNTIME_DIR", env.runtimeDir().c_str(), 1);
        ::setenv("XDG_STATE_HOME", env.stateHome().c_str(), 1);
        Messages::TearDown();
    }
    // No value means that the variable is unset, not set to an empty string. `Set` shares this
    // behaviour, which the tables below use for their rows without a variable.
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    static void Set(const char* name, const std::optional<std::string>& value) { Restore(name, value); }
    // A real folder (not a link) of ours with mode 0700.
    static bool Private(const std::string& path) {
        // `lstat` looks at the entry itself, so a link fails the directory test even when it leads
        // to a private folder. The mask keeps only the nine permission bits; a sticky or set-group
        // bit does not count.
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & 0777) == 0700;
    }
    // The folder's own entry for this machine inside the state folder `state`.
    static bool OneFolderIn(const std::string& path, const std::string& state) {
        // The end of the name is not fixed by the tests, only its form. With state folder /s,
        // "/s/vextrell/runtime-ab" passes, "/s/vextrell/runtime-" fails for want of a suffix, and
        // "/s/vextrell/runtime-ab/c" fails because it lies a level deeper.
        const std::string prefix = state + "/vextrell/runtime-";
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
               path.find('/', prefix.size()) == std::string::npos;
    }
    std::string tmp;
    std::optional<std::string> savedTmp, savedHome;
};

TEST_F(SessionFolder, TheRuntimeFolderOrAPrivateOneInTheUsersStateFolder) {
    const std::string runtime = env.runtimeDir() + "/vextrell";
    const std::string home = env.root() + "/home";
    ::mkdir(home.c_str(), 0700);
    // `mkdir` takes the umask off the mode it is given, so 0777 would usually become 0755. The
    // `chmod` sets the exact mode that the row is about.
    const auto folder = [&](const char* name, mode_t mode) {
        const std::string path = env.root() + "/" + name;
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string openRuntime = folder("open", 0777);
    // A runtime folder that others may read is turned down, not repaired. Only the vextrell folder
    // inside it, which is ours, gets its mode tightened.
    const std::string readableRuntime = folder("readable", 0755);
    const std::string linkRuntime = folder("linked", 0700);
    // The runtime folder itself is in order here, with mode 0700 and our own user. Only the entry
    // inside it is wrong, so this row tests that check alone.
    ASSERT_EQ(::symlink(folder("elsewhere", 0700).c_str(), (linkRuntime + "/vextrell").c_str()), 0);
    const std::string othersRuntime = folder("others", 0700);
    // Succeeds only with the right to change owners. Otherwise the row for another user's folder
    // falls back to the plain file, which must lead to the same result.
    const bool others = ::chown(othersRuntime.c_str(), wtest::kOtherUser, wtest::kOtherUser) == 0;
    const std::string fileRuntime = env.root() + "/file";
    vtest::writeFile(fileRuntime, "");

    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::optional<std::string> state; // XDG_STATE_HOME
        std::string expected;             // the folder itself, or a state folder it lies in
    };
    const std::string state = env.stateHome();
    const std::string homeState = home + "/.local/state";
    const std::vector<Case> cases = {
        {"the runtime folder", env.runtimeDir(), state, runtime},
        {"with a trailing slash", env.runtimeDir() + "/", state, runtime},
        {"no runtime folder", std::nullopt, state, state},
        {"a relative path", std::string("relative/dir"), state, state},
        {"one that does not exist", env.root() + "/missing", state, state},
        {"one that others may write to", openRuntime, state, state},
        {"one that others may read", readableRuntime, state, state},
        {"another user's", others ? othersRuntime : fileRuntime, state, state},
        {"a file", fileRuntime, state, state},
        {"a link in place of our folder", linkRuntime, state, state},
        {"no state folder named: the one in the home folder", std::nullopt, std::nullopt, homeState},
        {"a relative state folder is not one", std::nullopt, std::string("relative/state"), homeState},
    };
    ::setenv("HOME", home.c_str(), 1);
    // All rows run in one process, so `SessionRuntimeDir` has to follow the environment at each
    // call; an answer kept from the first row would fail the later ones.
    for (const Case& c : cases) {
        Set("XDG_RUNTIME_DIR", c.xdg);
        Set("XDG_STATE_HOME", c.state);
        const std::string dir = SessionRuntimeDir();
        // The runtime folder has a fixed name and is compared exactly. The fallback has a suffix,
        // so only its place in the expected state folder can be checked.
        if (c.expected == runtime)
            EXPECT_EQ(dir, runtime) << c.what;
        else
            EXPECT_TRUE(OneFolderIn(dir, c.expected)) << c.what << ": " << dir;
        EXPECT_TRUE(Private(dir)) << c.what << ": " << dir;
        EXPECT_EQ(SessionRuntimeDir(), dir) << c.what << ": the same folder every time";
    }
}

TEST_F(SessionFolder, NoFolderWhenTheStateFolderIsNotClosedToOthers) {
    // The state folder itself, our folder in it, and the session's folder in
    // that, each replaced by what another user (or a link) can put there.
    enum class Place { StateFolder, OurFolder, SessionFolder };
    struct Spot {
        Place place;
        const char* what;
    };
    const std::vector<Spot> spots = {
        {Place::StateFolder, "the state folder"},
        {Place::OurFolder, "its vextrell folder"},
        {Place::SessionFolder, "the session's folder"},
    };
    // Each combination gets a base folder of its own, so what one row leaves behind cannot decide
    // the next.
    int row = 0;
    for (const Spot& spot : spots) {
        for (const wtest::LeftoverCase& leftover : wtest::AllLeftovers()) {
            if (wtest::NeedsOtherUser(leftover.kind) && !wtest::CanActAsOtherUser()) continue;
            const std::string base = env.root() + "/row" + std::to_string(++row);
            ::mkdir(base.c_str(), 0700);
            // Only the path is chosen here. For the first spot the folder must not exist yet,
            // because the leftover itself takes that place.
            std::string state = base + "/state";
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            std::string target;
            if (spot.place == Place::StateFolder) {
                target = state;
            } else if (spot.place == Place::OurFolder) {
                ::mkdir(state.c_str(), 0700);
                target = state + "/vextrell";
            } else {
                // The test does not know the suffix of the session's folder, so it lets a
                // successful call create the folder and takes the name from there. `rmdir` then
                // frees the place; it works only on an empty folder.
                target = SessionRuntimeDir(); // made at its place by a good start
                ASSERT_TRUE(OneFolderIn(target, state)) << target;
                ASSERT_EQ(::rmdir(target.c_str()), 0);
            }
            ASSERT_TRUE(wtest::LeaveLeftover(target, leftover.kind, base)) << target;
            // A link of our own stands for the folder it leads to, but the
            // session's folder itself is never a link.
            const bool followed = leftover.kind == wtest::Leftover::LinkToOurs && spot.place != Place::SessionFolder;
            // Called again with the same environment as the successful call above, so the folder
            // must be checked anew each time, not just when it is first made.
            const std::string dir = SessionRuntimeDir();
            if (followed)
                EXPECT_TRUE(OneFolderIn(dir, state) && Private(dir)) << spot.what << ", " << leftover.what << ": " << dir;
            else
                EXPECT_EQ(dir, "") << spot.what << ", " << leftover.what;
        }
    }
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // XDG_RUNTIME_DIR has been unset since `SetUp`, so no candidate is left. The answer is an
    // empty path, not a guess such as the temporary folder.
    EXPECT_EQ(SessionRuntimeDir(), "") << "no state folder and no home folder";
}

TEST_F(SessionFolder, OurOwnFoldersOpenOnlyToOthersReadsAreTightened) {
    const std::string runtime = env.runtimeDir() + "/vextrell";
    ::mkdir(runtime.c_str(), 0755);
    ::chmod(runtime.c_str(), 0755);
    ::setenv("XDG_RUNTIME_DIR", env.runtimeDir().c_str(), 1);
    // Mode 0755 lets others read but not write, so the contents can only be ours. The folder is
    // kept and its mode brought down to 0700.
    EXPECT_EQ(SessionRuntimeDir(), runtime);
    EXPECT_TRUE(Private(runtime));

    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string fallback = SessionRuntimeDir();
    ASSERT_TRUE(OneFolderIn(fallback, env.stateHome())) << fallback;
    ::chmod(fallback.c_str(), 0755);
    EXPECT_EQ(SessionRuntimeDir(), fallback);
    EXPECT_TRUE(Private(fallback));

    // One that others could write to may hold what they put there: refused.
    ::chmod(fallback.c_str(), 0777);
    EXPECT_EQ(SessionRuntimeDir(), "");
    // The refusal leaves the mode at 0777. Tightening it would make the folder look private to the
    // next call, although its contents might be someone else's.
    EXPECT_FALSE(Private(fallback));
}

// ---- broadcasts ---------------------------------------------------------------------------

TEST_F(Messages, ABroadcastFromAnotherProcessReachesEveryHiddenWindowHere) {
    LoggingWindow one, two;
    // Creating the windows has started the listener. The path must exist before the peer runs, or
    // its broadcast would have nowhere to go.
    ASSERT_FALSE(BroadcastSocketPath().empty());
    wtest::Child peer(WINMSG_PEER, {"broadcast", "0xC123", "7", "-9"});
    ASSERT_EQ(peer.wait(), 0) << peer.errors();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !one.got.empty() && !two.got.empty(); }, 10000));
    // One more pass after both windows have their message, so that a second copy still in the
    // queue would show up in the exact comparisons below.
    QCoreApplication::processEvents();
    EXPECT_EQ(one.got, (std::vector<Got>{{0xC123, 7, -9}}));
    EXPECT_EQ(two.got, (std::vector<Got>{{0xC123, 7, -9}}));
}

TEST_F(Messages, ABroadcastFromHereReachesAnotherProcessAndOurOwnWindows) {
    wtest::Child peer(WINMSG_PEER, {"listen", "1"});
    // A broadcast reaches only the processes that listen at that moment, so the peer has to be
    // ready before anything is posted.
    ASSERT_TRUE(peer.waitForLine("ready")) << peer.output() << peer.errors();
    LoggingWindow mine;
    EXPECT_EQ(PostMessageA(HWND_BROADCAST, 0xC200, 3, 4), TRUE);
    EXPECT_TRUE(mine.got.empty()) << "a broadcast is posted, not sent";
    std::string line;
    ASSERT_TRUE(peer.waitForLine("got", &line)) << peer.output() << peer.errors();
    // The peer prints decimal numbers: 0xC200 is 49664.
    EXPECT_EQ(line, "got 49664 3 4");
    EXPECT_EQ(peer.wait(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(mine.got, (std::vector<Got>{{0xC200, 3, 4}}));
}

// A socket file as a crashed process leaves it: bound, never listened on again.
std::string LeaveStaleSocket(const std::string& dir, long pid) {
    const std::string path = dir + "/msg-" + std::to_string(pid) + ".sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    return path;
}

TEST_F(Messages, SocketsOfEndedProcessesAreRemovedAndOursAreOwnerOnly) {
    long deadPid = 0;
    {
        // A real process that has ended supplies a number that was valid and no longer is. Its
        // number is read while the object still exists.
        wtest::Child gone(WINMSG_PEER, {"register", "x"});
        deadPid = gone.pid();
        ASSERT_EQ(gone.wait(), 0);
    }
    const std::string dir = SessionRuntimeDir();
    const std::string stale = LeaveStaleSocket(dir, deadPid);
    ASSERT_EQ(::access(stale.c_str(), F_OK), 0);

    wtest::Child peer(WINMSG_PEER, {"listen", "1"});
    ASSERT_TRUE(peer.waitForLine("ready"));
    // The live peer still gets its message although the folder also holds a dead socket, so a
    // failed connection to one file must not end the broadcast.
    EXPECT_EQ(PostMessageA(HWND_BROADCAST, 0xC201, 0, 0), TRUE);
    EXPECT_TRUE(peer.waitForLine("got"));
    EXPECT_EQ(::access(stale.c_str(), F_OK), -1) << "the stale socket is still there";

    LoggingWindow mine;
    const std::string own = BroadcastSocketPath();
    ASSERT_FALSE(own.empty());
    struct stat st;
    // The modes are checked on two levels: 0600 on the socket and 0700 on its folder, each of
    // which keeps other users out.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Called by hand so that the removal of the file can be checked; `TearDown` calls it again
    // with nothing left to close.
    StopListeningForBroadcasts();
    EXPECT_EQ(::access(own.c_str(), F_OK), -1) << "closing leaves the socket file";
}

TEST_F(Messages, ARecordThatIsNotOursIsIgnoredAndTheNextOneStillArrives) {
    LoggingWindow mine;
    const std::string own = BroadcastSocketPath();
    ASSERT_FALSE(own.empty());
    {
        QLocalSocket bad;
        bad.connectToServer(QString::fromStdString(own));
        ASSERT_TRUE(bad.waitForConnected(5000));
        // Exactly 16 bytes, the length of a real record, so the content and not the size gives it
        // away.
        bad.write("GARBAGE-RECORD!!", 16);
        bad.waitForBytesWritten(5000);
        bad.disconnectFromServer();
    }
    // Turns the event loop for a moment, so that the listener can deal with the bad client before
    // the good record comes.
    QTest::qWait(50);
    wtest::Child peer(WINMSG_PEER, {"broadcast", "0xC300", "1", "2"});
    ASSERT_EQ(peer.wait(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mine.got.empty(); }, 10000));
    EXPECT_EQ(mine.got, (std::vector<Got>{{0xC300, 1, 2}}));
}

// ---- the broadcast socket under unusual clients ------------------------------------------

// One record as the wire carries it: a tag and the three values, in the
// machine's byte order.
std::string Record(UINT message, WPARAM wParam, LPARAM lParam) {
    // The fields need no padding: 4 + 4 + 4 + 4 is the 16 bytes asserted below. On a little-endian
    // machine `Record(0xC400, 1, 2)` is VXM1, then 00 C4 00 00, 01 00 00 00 and 02 00 00 00.
    struct {
        char tag[4] = {'V', 'X', 'M', '1'};
        std::uint32_t message, wParam;
        std::int32_t lParam;
    } wire;
    wire.message = message;
    wire.wParam = wParam;
    wire.lParam = lParam;
    static_assert(sizeof wire == 16);
    return std::string(reinterpret_cast<const char*>(&wire), sizeof wire);
}

// A client of a broadcast socket that writes exactly what it is given, in
// the pieces it is given, as no program of ours does.
class RawClient {
public:
    // The close-on-exec flag keeps this client out of the programs that a test starts, which
    // matters where their sockets are compared with ours.
    explicit RawClient(const std::string& path) : FFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        // A local connect succeeds as soon as the connection is queued, so `connected` does not
        // yet mean that the listener has accepted it.
        FConnected = FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() {
        if (FFd >= 0) ::close(FFd);
    }
    // A copy would hold the same descriptor, and the second destructor would close a number that
    // may by then belong to something else.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return FConnected; }
    // One write, without waiting for the listener.
    bool send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed call; without it the
        // signal would end the test program. A short write counts as failure too.
        return ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One write, then the event loop turns until the listener has read it all
    // (nothing of ours is left queued on the connection).
    bool write(const std::string& bytes) {
        const auto readAll = [&] {
            // SIOCOUTQ gives the bytes that the other end has not read yet. Waiting for 0 keeps
            // two pieces from merging in the socket, which would turn a test of split records into
            // one of whole records.
            int queued = -1;
            return ::ioctl(FFd, SIOCOUTQ, &queued) == 0 && queued == 0;
        };
        return send(bytes) && QTest::qWaitFor(readAll, 10000);
    }
    // Closes the writing half only, so `hungUp` can still read from the connection.
    void endWrites() { ::shutdown(FFd, SHUT_WR); }
    // Whether the listener has closed its end.
    bool hungUp() const {
        char c;
        // Peeks at one byte without waiting or consuming it. A result of 0 is an orderly close,
        // EAGAIN means open with nothing to read, and other errors, such as a reset, count as
        // closed.
        const ssize_t n = ::recv(FFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }

private:
    int FFd;
    bool FConnected = false;
};

TEST_F(Messages, RecordsArriveWholeInAnyPiecesAndAConnectionEndsPastItsByteCap) {
    const std::string a = Record(0xC400, 1, 2), b = Record(0xC401, 3, -4);
    // A connection may carry 64 records; a byte more and it is not one of ours.
    std::string full;
    std::vector<Got> fullGot;
    // 64 records of 16 bytes make 1024, the last count that is allowed. The index is made signed
    // before it is negated, so record 5 carries 0xC505, 5 and -5.
    for (UINT i = 0; i < 64; ++i) {
        full += Record(0xC500 + i, i, -static_cast<LPARAM>(i));
        fullGot.push_back({0xC500 + i, i, -static_cast<LPARAM>(i)});
    }
    struct Case {
        const char* what;
        std::vector<std::string> writes; // each read by the listener before the next is written
        std::vector<Got> expected;
        // Whether the listener must have closed the connection by the end of the row.
        bool cutOff;
    };
    std::vector<std::string> bytewise;
    for (char c : a) bytewise.emplace_back(1, c);
    // The cuts fall inside fields: 7 bytes end within the message number, and 5 bytes of the
    // second record hold its tag and one byte more. In the last two rows the 64 complete records
    // still arrive; only what follows them is dropped.
    const std::vector<Case> cases = {
        {"a record in two pieces", {a.substr(0, 7), a.substr(7)}, {{0xC400, 1, 2}}, false},
        {"a record byte by byte", bytewise, {{0xC400, 1, 2}}, false},
        {"a record and the start of the next, then the rest", {a + b.substr(0, 5), b.substr(5)},
         {{0xC400, 1, 2}, {0xC401, 3, -4}}, false},
        {"as many bytes as the cap", {full}, fullGot, false},
        {"a record past the cap", {full, a}, fullGot, true},
        {"a byte past the cap", {full, "V"}, fullGot, true},
    };
    for (const Case& c : cases) {
        LoggingWindow mine;
        RawClient client(BroadcastSocketPath());
        ASSERT_TRUE(client.connected()) << c.what;
        for (const std::string& piece : c.writes) ASSERT_TRUE(client.write(piece)) << c.what;
        (void)QTest::qWaitFor([&] { return mine.got.size() >= c.expected.size(); }, 10000);
        // The wait above ends once enough messages are there. This pass gives a surplus one, such
        // as a 65th record, the chance to arrive and fail the comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(mine.got, c.expected) << c.what;
        EXPECT_EQ(client.hungUp(), c.cutOff) << c.what;
    }
}

TEST_F(Messages, AClientThatStopsHalfwayThroughARecordHoldsUpNobody) {
    LoggingWindow mine;
    const std::string record = Record(0xC402, 5, 6);
    RawClient slow(BroadcastSocketPath());
    ASSERT_TRUE(slow.connected());
    // The rest comes when the test says so, or after ten seconds at the
    // latest: a listener that waited for it would stall this thread until then.
    std::promise<void> go;
    // Declared after the client, the record and the promise, so it is destroyed first. Its
    // destructor joins, which keeps the captured references valid even if an assertion leaves the
    // test early.
    std::jthread rest([&slow, &record, told = go.get_future()] {
        told.wait_for(std::chrono::seconds(10));
        // The remaining 7 bytes, followed at once by the end of writing. A record completed just
        // before the end of its connection must still be delivered.
        slow.send(record.substr(9));
        slow.endWrites();
    });
    // Nine bytes hold the tag, the message number and the first byte of the next value, so the
    // listener cannot yet make a message of them.
    ASSERT_TRUE(slow.write(record.substr(0, 9)));
    wtest::Child peer(WINMSG_PEER, {"broadcast", "0xC403", "7", "8"});
    ASSERT_EQ(peer.wait(), 0) << peer.errors();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mine.got.empty(); }, 10000));
    EXPECT_EQ(mine.got, (std::vector<Got>{{0xC403, 7, 8}})) << "the other program's broadcast waited";
    go.set_value();
    rest.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mine.got.size() >= 2; }, 10000));
    // The order is that of completion, not of connection: the slow client came first, but its
    // record was complete last. Its first nine bytes were kept all the while.
    EXPECT_EQ(mine.got, (std::vector<Got>{{0xC403, 7, 8}, {0xC402, 5, 6}}));
}

TEST_F(Messages, ASocketFileLeftUnderOurOwnNumberIsTakenOver) {
    // Must come before the first window. `bind` fails on a path that already exists, even with
    // nobody behind it, so the leftover has to give way before listening can work.
    const std::string left = LeaveStaleSocket(SessionRuntimeDir(), ::getpid());
    LoggingWindow mine; // the process's first window: it starts listening
    EXPECT_EQ(BroadcastSocketPath(), left);
    wtest::Child peer(WINMSG_PEER, {"broadcast", "0xC404", "9", "10"});
    ASSERT_EQ(peer.wait(), 0) << peer.errors();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mine.got.empty(); }, 10000));
    EXPECT_EQ(mine.got, (std::vector<Got>{{0xC404, 9, 10}}));
}

// The sockets a process holds: the targets ("socket:[inode]") of its
// descriptors that are sockets.
std::set<std::string> SocketsOf(long pid) {
    std::set<std::string> sockets;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return sockets;
    while (const dirent* e = ::readdir(d)) {
        char target[128];
        // `readlink` writes no terminator, so the text is always built from the returned length.
        // Entries that are not links, such as "." and "..", give -1 and are passed over.
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("socket:", 0) == 0)
            sockets.insert(std::string(target, static_cast<std::size_t>(n)));
    }
    ::closedir(d);
    return sockets;
}

// A program started here that outlived us would otherwise keep our socket
// listening: others' connections would be taken and never read, and the file
// never be found stale.
TEST_F(Messages, ProgramsStartedHereGetNoneOfTheBroadcastSockets) {
    LoggingWindow mine;
    RawClient held(BroadcastSocketPath());
    ASSERT_TRUE(held.connected());
    // Three bytes are less than a tag, so the connection stays open in the middle of a record.
    // `write` returns only once they have been read, which proves that the connection was accepted
    // before the child starts.
    ASSERT_TRUE(held.write(Record(0xC405, 0, 0).substr(0, 3))); // accepted, and being read
    wtest::Child child(WINMSG_PEER, {"map", "Inheritance"});
    // A line of output shows that the child's own program is running, so its descriptors are those
    // that survived the start.
    ASSERT_TRUE(child.waitForLine("error")) << child.errors();
    const std::set<std::string> ours = SocketsOf(::getpid());
    // Guards the comparison below, which would prove nothing if our own sockets had not been
    // found.
    ASSERT_GE(ours.size(), 3u) << "the listening socket, the accepted connection and the client";
    for (const std::string& socket : SocketsOf(child.pid())) EXPECT_EQ(ours.count(socket), 0u) << socket;
    // The child must be alive while its descriptors are read, so its input is closed only after
    // that.
    child.closeInput();
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
