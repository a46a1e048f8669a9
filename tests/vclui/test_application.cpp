// The application object: the run loop and its two ways to end, the forms
// destroyed last-first after it (a form made on its first use in the place it
// was asked for), minimise and restore of the whole program,
// the taskbar rule, the application-wide cursor, exceptions that end only
// their handler, and help requests.

#include "platform/vcl/FormHelp.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "platform/win/WinHelp.h"
#include "support/Printers.h"
#include "winhelp/HelpPrinters.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vcl::TCursor;

// Forms report from destructors and event handlers that know nothing of the running test, so the
// list is reached through a global. It is null outside a test, and Trace then drops what it is
// given.
std::vector<std::string>* gTrace = nullptr;

void Trace(const std::string& what) {
    if (gTrace) gTrace->push_back(what);
}

// A window that records when it is shown, closed and destroyed, and that can refuse to close. The
// tests compare the resulting list of strings, so the order of events is checked along with the
// events themselves.
class TraceForm : public QWidget {
public:
    explicit TraceForm(QWidget* parent = nullptr) : QWidget(parent) {}
    // The name is still readable here, because members are destroyed after the destructor's body
    // has run.
    ~TraceForm() override { Trace("destroy " + name); }
    std::string name = "form";
    bool refuseClose = false;

protected:
    void showEvent(QShowEvent*) override { Trace("show " + name); }
    // The close is recorded before the form decides, so a refused one leaves an entry too.
    // Accepting hides the window but does not delete it; forms are destroyed later, after the
    // loop.
    void closeEvent(QCloseEvent* event) override {
        Trace("close " + name);
        if (refuseClose)
            event->ignore();
        else
            event->accept();
    }
};

// The application is one object shared by all the tests here, so its state is put back both before
// and after each of them. Dialogs go to a scripted backend, which lets a test read the messages
// instead of waiting for someone to close a box.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before the trace is connected, so that forms left over from earlier do not
        // write into this test's list.
        app().Reset();
        app().SetShowCommand(vcl::TApplication::TShowCommand::Normal);
        gTrace = &trace;
        vcl::SetDialogBackend(&dialogs);
        win::ClearRecordedHelpCalls();
    }
    void TearDown() override {
        app().Reset();
        app().SetShowCommand(vcl::TApplication::TShowCommand::Normal);
        // The list is a member of this fixture and is about to go away. The pointer must be
        // cleared after the Reset above, which can still destroy forms, and before the fixture
        // itself is destroyed.
        gTrace = nullptr;
        vcl::SetDialogBackend(nullptr);
    }
    static vcl::TApplication& app() { return *vcl::Application; }

    // The application takes over the form and destroys it when Run ends, so the returned pointer
    // must not be used after that. The first form added becomes the main form.
    TraceForm* AddForm(const std::string& name) {
        auto* form = new TraceForm;
        form->name = name;
        app().AddForm(form);
        return form;
    }

    // Runs the loop. A guard ends a loop that does not end by itself, so a
    // fault shows as a failed test, not as a test program that never returns.
    bool RunEndsByItself() {
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            // Ends the event loop directly and not through Terminate, so a broken Terminate cannot
            // disable the guard as well.
            QCoreApplication::exit(1);
        });
        guard.start(15000);
        app().Run();
        guard.stop();
        // Traced after Run is back, so a list that ends with this entry shows that the forms were
        // destroyed inside Run.
        Trace("run returned");
        return !guardFired;
    }

    // Runs `action` from inside the loop, then, two passes later, notes
    // whether the program is on its way out and ends it if it is not.
    void InLoop(std::function<void()> action) {
        // A timer of zero length fires once the loop runs, by which time InLoop has returned; the
        // action is therefore captured by value. What the action itself refers to must live until
        // Run returns.
        QTimer::singleShot(0, [this, action] {
            action();
            // The two further passes leave time for a request made by the action to take effect.
            // If the loop ends before they come round, neither note is written, which is why
            // MainFormClose counts only "still running".
            QTimer::singleShot(0, [this] {
                QTimer::singleShot(0, [this] {
                    if (app().Terminated()) {
                        Trace("ending");
                    } else {
                        Trace("still running");
                        // Ends a loop that rightly went on, so that the test does not have to wait
                        // for the guard.
                        app().Terminate();
                    }
                });
            });
        });
    }

    std::vector<std::string> trace;
    vcl::ScriptedDialogs dialogs;
};

using Strings = std::vector<std::string>;

TEST_F(ApplicationTest, TerminateBeforeRunEndsTheLoopAtOnceAndDestroysFormsLastFirst) {
    AddForm("main");
    AddForm("second");
    AddForm("third");
    app().Terminate();
    EXPECT_TRUE(app().Terminated());
    EXPECT_FALSE(app().Running());
    ASSERT_TRUE(RunEndsByItself());
    // The main form is shown even though the end was asked for beforehand, and the forms go in the
    // reverse of the order they were added.
    EXPECT_EQ(trace, (Strings{"show main", "destroy third", "destroy second", "destroy main", "run returned"}));
    EXPECT_TRUE(app().Forms().empty());
    EXPECT_EQ(app().MainForm(), nullptr);
}

TEST_F(ApplicationTest, TerminateWhoseRequestWasTakenBeforeRunStillEndsIt) {
    AddForm("main");
    app().Terminate();
    // A message box's own loop before Run takes the queued request.
    app().ProcessMessages();
    // The queued request is gone by now, so Run has to notice by other means that the program was
    // told to end. If it relied on the queue alone, the guard would fire here.
    ASSERT_TRUE(RunEndsByItself());
    EXPECT_EQ(trace, (Strings{"show main", "destroy main", "run returned"}));
}

TEST_F(ApplicationTest, TerminateInsideTheLoopEndsIt) {
    AddForm("main");
    // Terminate only asks for the end: the handler runs on to its last line, and the forms are
    // destroyed after it has returned.
    QTimer::singleShot(0, [] {
        Trace("in loop");
        vcl::Application->Terminate();
        Trace("terminate returned");
    });
    ASSERT_TRUE(RunEndsByItself());
    EXPECT_EQ(trace, (Strings{"show main", "in loop", "terminate returned", "destroy main", "run returned"}));
}

TEST_F(ApplicationTest, RunWithoutAMainFormReturnsAtOnce) {
    // The form is deleted behind the application's back. Its entry must turn null by itself, or
    // MainForm would hand out a pointer to a destroyed window.
    delete AddForm("main");
    EXPECT_EQ(app().MainForm(), nullptr);
    ASSERT_TRUE(RunEndsByItself());
    EXPECT_EQ(trace, (Strings{"destroy main", "run returned"}));
}

TEST_F(ApplicationTest, CreateFormMakesTheFirstFormTheMainForm) {
    TraceForm* first = nullptr;
    TraceForm* second = nullptr;
    // CreateForm makes the form and stores it in the variable passed to it. The form's type is
    // taken from that variable.
    app().CreateForm(first);
    app().CreateForm(second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(app().MainForm(), first);
    ASSERT_EQ(app().Forms().size(), 2u);
    EXPECT_EQ(app().Forms()[1].data(), second);
}

// A form asked for before the last one but made only on its first use.
class LateForm : public TraceForm {
public:
    explicit LateForm(QWidget* parent = nullptr);
    ~LateForm() override;
};
// Declared between the class and its member functions, because the destructor below has to reach
// it.
vcl::TFormRef<LateForm> gLate;
LateForm::LateForm(QWidget* parent) : TraceForm(parent) {
    name = "late";
    Trace("make late");
}
LateForm::~LateForm() {
    // Lets go of the reference when the form it points to is destroyed, so that it is not left
    // dangling. The comparison keeps another LateForm's destruction from clearing it.
    if (gLate == this) gLate = nullptr;
}

TEST_F(ApplicationTest, AFormMadeOnFirstUseKeepsThePlaceItWasAskedFor) {
    struct Case {
        const char* name;
        bool used;
        Strings trace;
    };
    // The used form is destroyed between "last" and "main", the place of its request, although it
    // was made after both. The unused one is never made and so leaves no entry.
    for (const Case& c : {Case{"used", true, {"make late", "show main", "destroy last", "destroy late", "destroy main", "run returned"}},
                          Case{"never used", false, {"show main", "destroy last", "destroy main", "run returned"}}}) {
        SCOPED_TRACE(c.name);
        trace.clear();
        AddForm("main");
        app().CreateFormOnFirstUse(gLate);
        AddForm("last");
        // Asked for, not made: the reference counts as set all the same.
        EXPECT_TRUE(trace.empty());
        EXPECT_TRUE(bool(gLate));
        ASSERT_EQ(app().Forms().size(), 3u);
        // The place in the list is already taken but holds null, so code that walks Forms has to
        // expect empty entries.
        EXPECT_EQ(app().Forms()[1].data(), nullptr);
        if (c.used) {
            // The first get makes the form. The two accesses after it must return the same one:
            // the expected trace has "make late" once.
            LateForm* made = gLate.get();
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(gLate.operator->(), made);
            EXPECT_EQ(&*gLate, made);
            EXPECT_EQ(app().Forms()[1].data(), made);
            // A form made late does not become the main form, even though it is created before the
            // main form is shown.
            EXPECT_NE(app().MainForm(), made);
        }
        app().Terminate();
        ASSERT_TRUE(RunEndsByItself());
        EXPECT_EQ(trace, c.trace);
        // Once the forms are gone, a use makes nothing.
        EXPECT_EQ(gLate.get(), nullptr);
        EXPECT_FALSE(bool(gLate));
        EXPECT_EQ(trace, c.trace);
        // Clears the finished state of this round, so the second case starts with an application
        // that has not been terminated.
        app().Reset();
    }
}

struct CloseCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool beforeRun;   // close the main form before the loop runs
    bool hideFirst;   // the main form sits hidden (in the tray) when closed
    bool refuse;      // the main form refuses the close
    bool otherWindow; // close another form instead of the main one
    bool stillRunning; // the loop goes on after the close
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("beforeRun", c.beforeRun)("hideFirst", c.hideFirst)("refuse", c.refuse)
        ("otherWindow", c.otherWindow)("stillRunning", c.stillRunning);
}

// Takes the parameter through WithParamInterface because ApplicationTest already derives from
// Test; TestWithParam would bring in a second copy of that base. The other table tests below do
// the same.
class MainFormClose : public ApplicationTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainFormClose, EndsTheLoopOnlyWhenTheMainFormCloses) {
    const CloseCase& c = GetParam();
    TraceForm* main = AddForm("main");
    TraceForm* other = AddForm("other");
    main->refuseClose = c.refuse;
    TraceForm* target = c.otherWindow ? other : main;
    if (c.beforeRun) {
        target->close();
        // The action is empty, but the call is still needed: it notes whether the loop is still
        // running after the early close, and ends it if so.
        InLoop([] {});
    } else {
        // The captured locals stay valid, since the loop runs inside RunEndsByItself below and
        // ends before this function does.
        InLoop([&] {
            if (c.hideFirst) target->hide();
            target->close();
        });
    }
    ASSERT_TRUE(RunEndsByItself());
    // Protects the step back of three entries from the end of the trace further down.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "still running"), c.stillRunning ? 1 : 0);
    // The forms outlive the loop and go last-first.
    EXPECT_EQ(Strings(trace.end() - 3, trace.end()), (Strings{"destroy other", "destroy main", "run returned"}));
}

INSTANTIATE_TEST_SUITE_P(Table, MainFormClose,
                         ::testing::Values(CloseCase{"CloseBox", false, false, false, false, false},
                                           CloseCase{"WhileHiddenInTheTray", false, true, false, false, false},
                                           CloseCase{"BeforeTheLoopRuns", true, false, false, false, false},
                                           CloseCase{"Refused", false, false, true, false, true},
                                           CloseCase{"AnotherWindow", false, false, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, ShowCommandMaximisedAndMinimised) {
    TraceForm* main = AddForm("main");
    // The show command is read when Run shows the main form, so it is set before Run, and its
    // effect is looked at from inside the loop.
    app().SetShowCommand(vcl::TApplication::TShowCommand::Maximized);
    QTimer::singleShot(0, [&] {
        Trace(main->isMaximized() ? "maximised" : "not maximised");
        app().Terminate();
    });
    ASSERT_TRUE(RunEndsByItself());
    EXPECT_EQ(trace[1], "maximised");

    app().Reset();
    trace.clear();
    // The first run destroyed its form, so a new one is needed, and main must point to it before
    // the handler below uses it.
    main = AddForm("main");
    app().SetShowCommand(vcl::TApplication::TShowCommand::MinNoActive);
    QTimer::singleShot(0, [&] {
        Trace(app().Minimized() && !main->isVisible() ? "in the tray" : "on screen");
        app().Terminate();
    });
    ASSERT_TRUE(RunEndsByItself());
    // The form is shown first and then hidden with the whole application, so "show main" is in the
    // trace although the program ends up in the tray.
    EXPECT_EQ(trace, (Strings{"show main", "in the tray", "destroy main", "run returned"}));
}

TEST_F(ApplicationTest, MinimizeHidesTheVisibleWindowsAndRestoreBringsBackThoseOnly) {
    TraceForm* main = AddForm("main");
    TraceForm* other = AddForm("other");
    TraceForm* hidden = AddForm("hidden");
    QWidget helpViewer; // stands for a program of its own
    // The property tells the application to leave this window alone when it minimises and restores
    // its own.
    helpViewer.setProperty("vclNotOwned", true);
    main->show();
    other->show();
    helpViewer.show();
    Strings events;
    // The handlers note the main form's state at the moment they are called. The hook for
    // minimising runs once the windows are hidden, the one for restoring once they are back.
    app().OnMinimize = [&] { events.push_back(std::string("minimize, main ") + (main->isVisible() ? "shown" : "hidden")); };
    app().OnRestore = [&] { events.push_back(std::string("restore, main ") + (main->isVisible() ? "shown" : "hidden")); };

    app().Minimize();
    EXPECT_TRUE(app().Minimized());
    EXPECT_TRUE(app().AppWindow().Iconic());
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(helpViewer.isVisible());
    app().Minimize(); // already minimised: nothing

    app().Restore();
    EXPECT_FALSE(app().Minimized());
    EXPECT_FALSE(app().AppWindow().Iconic());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_FALSE(hidden->isVisible()) << "a window that was hidden stays hidden";
    app().Restore(); // not minimised: nothing

    // One entry for each direction, although both calls were made twice: a call that changes
    // nothing must not run the hook.
    EXPECT_EQ(events, (Strings{"minimize, main hidden", "restore, main shown"}));
}

// The tray's View: windows the user minimised one by one (the result window
// has no taskbar entry to come back by) come back with the main form; a
// window that was closed stays closed.
TEST_F(ApplicationTest, BringToFrontBringsBackEveryWindowMinimisedOnItsOwn) {
    TraceForm* main = AddForm("main");
    TraceForm* result = AddForm("result");
    TraceForm* closed = AddForm("closed");
    main->show();
    result->show();
    for (QWidget* w : {static_cast<QWidget*>(main), static_cast<QWidget*>(result)})
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
    // Makes sure the windows really are minimised; otherwise the checks after BringToFront would
    // prove nothing.
    ASSERT_TRUE(result->isMinimized());
    app().BringToFront();
    EXPECT_FALSE(main->isMinimized());
    EXPECT_FALSE(result->isMinimized());
    EXPECT_TRUE(result->isVisible());
    EXPECT_FALSE(closed->isVisible());
}

TEST_F(ApplicationTest, RestoreSkipsAWindowDestroyedMeanwhile) {
    TraceForm* main = AddForm("main");
    // Not handed over with AddForm, so the test has to delete it. Minimize hides it all the same
    // and remembers it for Restore.
    auto* passing = new TraceForm;
    passing->name = "passing";
    main->show();
    passing->show();
    app().Minimize();
    // Gone between the two calls. Restore must notice this and not touch the destroyed window, and
    // still bring back the others.
    delete passing;
    app().Restore();
    EXPECT_TRUE(main->isVisible());
}

// A modal window whose showing ends while the program sits in the tray (the
// script window a finished run closes) has closed: the restore brings back the
// other windows, not that one, and the window the dialog brought up that
// outlives it (the run's log) is the one that comes forward.
TEST_F(ApplicationTest, AModalShowingThatEndsWhileMinimisedStaysClosedAndItsLogComesForward) {
    TraceForm* main = AddForm("main");
    TraceForm* log = AddForm("log");
    QDialog script;
    main->show();
    int result = 0;
    QTimer::singleShot(0, [&] {
        log->show(); // shown from the modal window, as Run shows the log
        app().Minimize();
        ASSERT_FALSE(script.isVisible());
        script.done(QDialog::Rejected);
    });
    result = vcl::ShowModal(script);
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_TRUE(app().Minimized());
    EXPECT_EQ(app().LastActiveWindow(), log);

    app().Restore();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(script.isVisible()) << "the closed modal window came back";
    EXPECT_FALSE(script.isModal());
}

TEST_F(ApplicationTest, TheMainFormsMinimiseButtonMinimisesTheApplication) {
    TraceForm* main = AddForm("main");
    int minimised = 0;
    app().OnMinimize = [&] { ++minimised; };
    main->show();
    main->setWindowState(Qt::WindowMinimized);
    // The window's change of state may reach the application only through the event queue. The
    // loop stops as soon as it has arrived, and the limit of 20 passes turns a missing reaction
    // into a failure and not an endless wait.
    for (int pass = 0; pass < 20 && !app().Minimized(); ++pass) app().ProcessMessages();
    ASSERT_TRUE(app().Minimized());
    EXPECT_EQ(minimised, 1);
    EXPECT_FALSE(main->isVisible());
    app().Restore();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized) << "restored windows come back normal, not iconified";
}

struct TaskbarCase {
    const char* name;
    bool visible;
    win::DWORD exStyle;
    bool force;
    bool entries;
};

void PrintTo(const TaskbarCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("visible", c.visible)("exStyle", c.exStyle)("force", c.force)
        ("entries", c.entries);
}

class TaskbarRule : public ApplicationTest, public ::testing::WithParamInterface<TaskbarCase> {};

// Force wins over everything: a hidden tool window gets its entries when forced. Without it the
// window must be visible and must not have the tool style. WS_EX_APPWINDOW changes nothing,
// neither alone nor together with the tool style.
TEST_P(TaskbarRule, EntriesOnlyForAVisibleNonToolApplicationWindowOrWhenForced) {
    const TaskbarCase& c = GetParam();
    vcl::TApplicationWindow& w = app().AppWindow();
    w.SetVisible(c.visible);
    w.SetExStyle(c.exStyle);
    w.SetForceTaskbar(c.force);
    EXPECT_EQ(w.TaskbarEntries(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskbarRule,
    ::testing::Values(TaskbarCase{"Plain", true, 0, false, true}, TaskbarCase{"Hidden", false, 0, false, false},
                      TaskbarCase{"ToolWindow", true, win::WS_EX_TOOLWINDOW, false, false},
                      TaskbarCase{"ToolAndAppWindow", true, win::WS_EX_TOOLWINDOW | win::WS_EX_APPWINDOW, false, false},
                      TaskbarCase{"AppWindowStyle", true, win::WS_EX_APPWINDOW, false, true},
                      TaskbarCase{"ForcedHiddenTool", false, win::WS_EX_TOOLWINDOW, true, true},
                      TaskbarCase{"ForcedHidden", false, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, EveryShownWindowGetsTheCurrentTaskbarRule) {
    vcl::TApplicationWindow& w = app().AppWindow();
    using W = vcl::TApplicationWindow;
    QWidget early;
    early.show();
    // The result has three states: false means the window was told to keep its taskbar entry, true
    // that it was told to skip it, and no value that the rule was not applied to it.
    EXPECT_EQ(W::SkipTaskbarGiven(&early), false);

    w.SetExStyle(win::WS_EX_TOOLWINDOW); // what the main window's start-up does
    EXPECT_EQ(W::SkipTaskbarGiven(&early), true) << "a change applies to windows already shown";
    QWidget later;
    later.show();
    EXPECT_EQ(W::SkipTaskbarGiven(&later), true) << "and to every window shown afterwards";

    QWidget popup(nullptr, Qt::Popup);
    popup.show();
    EXPECT_EQ(W::SkipTaskbarGiven(&popup), std::nullopt) << "menus and popups never carry an entry";
    QWidget foreign;
    foreign.setProperty("vclNotOwned", true);
    foreign.show();
    EXPECT_EQ(W::SkipTaskbarGiven(&foreign), std::nullopt);

    // Forcing overrides the tool style set above, which is still in place, and reaches both
    // windows that are already on the screen.
    w.SetForceTaskbar(true); // no notification area: stay reachable
    EXPECT_EQ(W::SkipTaskbarGiven(&early), false);
    EXPECT_EQ(W::SkipTaskbarGiven(&later), false);
    popup.hide();
}

struct CursorCase {
    const char* name;
    std::vector<TCursor> steps;
    // The override cursor expected after the last step; no value means that there must be none.
    std::optional<Qt::CursorShape> shape;
};

void PrintTo(const CursorCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("steps", c.steps)("shape", c.shape);
}

class OverrideCursor : public ApplicationTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(OverrideCursor, NeverStacksAndOneDefaultClearsIt) {
    const CursorCase& c = GetParam();
    for (TCursor step : c.steps) app().SetCursor(step);
    EXPECT_EQ(app().Cursor(), c.steps.back());
    const QCursor* over = QGuiApplication::overrideCursor();
    if (c.shape) {
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(over->shape(), *c.shape);
    } else {
        EXPECT_EQ(over, nullptr);
    }
    // Qt keeps override cursors on a stack, and restoring removes one at a time. Had setting the
    // hourglass twice pushed two, a single return to the default would leave one behind and the
    // pointer would stay an hourglass.
    app().SetCursor(TCursor::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "an override was left stacked";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverrideCursor,
    ::testing::Values(CursorCase{"HourGlass", {TCursor::crHourGlass}, Qt::WaitCursor},
                      CursorCase{"HourGlassTwice", {TCursor::crHourGlass, TCursor::crHourGlass}, Qt::WaitCursor},
                      CursorCase{"HourGlassThenArrow", {TCursor::crHourGlass, TCursor::crArrow}, Qt::ArrowCursor},
                      CursorCase{"ArrowThenHourGlass", {TCursor::crArrow, TCursor::crHourGlass}, Qt::WaitCursor},
                      CursorCase{"BackToDefault", {TCursor::crHourGlass, TCursor::crDefault}, std::nullopt},
                      CursorCase{"DefaultAlone", {TCursor::crDefault}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, ControlCursorIsTheControlsOwn) {
    QWidget form;
    auto* list = new QWidget(&form);
    vcl::SetControlCursor(list, TCursor::crHourGlass);
    // Qt sets this attribute on a widget that has a cursor of its own. Without it the widget shows
    // its parent's, which is what crDefault has to bring back below.
    EXPECT_TRUE(list->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(list->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(form.testAttribute(Qt::WA_SetCursor)) << "only the control changes";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a control's cursor is not the application's";
    vcl::SetControlCursor(list, TCursor::crDefault);
    EXPECT_FALSE(list->testAttribute(Qt::WA_SetCursor)) << "the control shows its parent's cursor again";
}

TEST_F(ApplicationTest, AnExceptionEndsOnlyItsHandlerAndIsShownOnce) {
    int laterHandlers = 0;
    // The wrapper passes the handler's arguments on: called with 3, it fails with "Cannot open
    // file x3". The exception stops at the wrapper, is shown once, and the next handler runs as
    // usual.
    auto failing = vcl::Guarded([](int n) { throw std::runtime_error("Cannot open file x" + std::to_string(n)); });
    auto next = vcl::Guarded([&] { ++laterHandlers; });
    EXPECT_NO_THROW(failing(3));
    next();
    EXPECT_EQ(dialogs.Exceptions(), (Strings{"Cannot open file x3"}));
    EXPECT_EQ(laterHandlers, 1);
    EXPECT_TRUE(dialogs.Unexpected().empty());
}

TEST_F(ApplicationTest, AnExceptionThatReachesTheEventLoopIsShownAndTheLoopGoesOn) {
    bool laterEventRan = false;
    // Not wrapped in Guarded, so the exception leaves the handler and has to be caught where the
    // application delivers events.
    QTimer::singleShot(0, [] { throw std::runtime_error("unguarded handler"); });
    QTimer::singleShot(0, [&] { laterEventRan = true; });
    // The two timers may need more than one pass. The limit ends the test if the exception has
    // kept later events from being delivered.
    for (int pass = 0; pass < 10 && !laterEventRan; ++pass) app().ProcessMessages();
    EXPECT_EQ(dialogs.Exceptions(), (Strings{"unguarded handler"}));
    EXPECT_TRUE(laterEventRan);
}

// Takes the place of the help window and notes what it was asked to show. Topics found and topics
// missing go into the same list, so its length is the number of requests that reached a viewer.
class FakeViewer : public win::HelpViewer {
public:
    std::vector<std::string> shown;
    void ShowTopic(const std::string&, const win::HelpTopic& topic) override { shown.push_back(topic.title); }
    void ShowPopup(const std::string&, const win::HelpTopic& topic, int, int) override { shown.push_back(topic.title); }
    void ShowMissing(const std::string&, const std::string& what) override { shown.push_back(what); }
    void Quit() override { shown.push_back("quit"); }
};

TEST_F(ApplicationTest, HelpGoesToWinHelpWithTheMainFormAndTheHelpFile) {
    // Remembered so that it can be put back at the end: the fake one is a local variable and must
    // not stay installed after the test returns.
    win::HelpViewer* qtViewer = win::CurrentHelpViewer();
    ASSERT_NE(qtViewer, nullptr) << "the application installs the Qt viewer";
    FakeViewer viewer;
    win::SetHelpViewer(&viewer);

    // Without a help file the request stops in the application: it gives false and nothing is
    // recorded as a call.
    EXPECT_FALSE(app().HelpContext(13)) << "no help file set";
    EXPECT_TRUE(win::RecordedHelpCalls().empty());

    app().SetHelpFile("vextrell.hlp");
    EXPECT_TRUE(app().HelpCommand(win::HELP_CONTENTS, 0)) << "without a main form: the application window";
    TraceForm* main = AddForm("main");
    EXPECT_TRUE(app().HelpContext(25));
    // No topic answers to 4711, so the result is false, but the call was made all the same. It is
    // among the recorded calls and the viewer was told about the missing topic, which makes three
    // entries in all.
    EXPECT_FALSE(app().HelpContext(4711));
    const win::HWND mainHandle = vcl::FormHandle(main);
    EXPECT_NE(mainHandle, 0u);
    EXPECT_EQ(mainHandle, static_cast<win::HWND>(main->winId()));
    // The first call carries the application's own handle because no form had been added yet; the
    // later two carry the main form's.
    const std::vector<win::HelpCall> expected = {{app().Handle(), "vextrell.hlp", win::HELP_CONTENTS, 0},
                                                 {mainHandle, "vextrell.hlp", win::HELP_CONTEXT, 25},
                                                 {mainHandle, "vextrell.hlp", win::HELP_CONTEXT, 4711}};
    EXPECT_EQ(win::RecordedHelpCalls(), expected);
    ASSERT_EQ(viewer.shown.size(), 3u);
    // Index 1 belongs to the request for context 25; the contents request came before it.
    EXPECT_EQ(viewer.shown[1], "Choosing the home servers");
    win::SetHelpViewer(qtViewer);
    app().SetHelpFile("");
}

// A form's help request: its hook first, and only what the hook lets through
// reaches WinHelp, with the form's own window and file or the application's.
TEST_F(ApplicationTest, AFormsHelpRequestGoesThroughItsHookToItsTarget) {
    win::HelpViewer* qtViewer = win::CurrentHelpViewer();
    FakeViewer viewer;
    win::SetHelpViewer(&viewer);
    app().SetHelpFile("vextrell.hlp");
    const win::HWND mainHandle = vcl::FormHandle(AddForm("main"));
    constexpr win::HWND kOwnWindow = 4242;
    struct Case {
        const char* what;
        bool hookPresent;
        bool letThrough;
        // Left empty, the request uses the main form's window and the application's help file.
        // Filled in, its own window and file are used.
        vcl::THelpTarget target;
        // The calls expected to reach WinHelp. An empty list also means that FormHelpRequest must
        // return false.
        std::vector<win::HelpCall> calls;
    };
    const Case cases[] = {
        {"no hook: the application's help", false, false, {}, {{mainHandle, "vextrell.hlp", win::HELP_CONTEXT, 25}}},
        {"a hook that lets it through", true, true, {}, {{mainHandle, "vextrell.hlp", win::HELP_CONTEXT, 25}}},
        {"a hook that holds it back", true, false, {kOwnWindow, "vextrell.hlp"}, {}},
        {"the form's own window and file", true, true, {kOwnWindow, "vextrell.hlp"},
         {{kOwnWindow, "vextrell.hlp", win::HELP_CONTEXT, 25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is shared by the whole program, so the calls of the row before have to be
        // removed first.
        win::ClearRecordedHelpCalls();
        std::vector<win::DWORD> hookSaw;
        // Stays empty for the row without a hook, and the request then goes straight through.
        vcl::THelpHook hook;
        if (c.hookPresent)
            hook = [&](win::UINT, win::DWORD data, bool& callHelp) {
                hookSaw.push_back(data);
                // This flag, not the returned true, decides whether the request goes on: the hook
                // returns true in the row that holds the request back as well.
                callHelp = c.letThrough;
                return true;
            };
        EXPECT_EQ(vcl::FormHelpRequest(hook, win::HELP_CONTEXT, 25, c.target), !c.calls.empty());
        EXPECT_EQ(win::RecordedHelpCalls(), c.calls);
        // The hook is asked exactly once and sees the context number, even when it then holds the
        // request back.
        EXPECT_EQ(hookSaw, c.hookPresent ? std::vector<win::DWORD>{25} : std::vector<win::DWORD>{});
    }
    win::SetHelpViewer(qtViewer);
    app().SetHelpFile("");
}

TEST_F(ApplicationTest, TitleIsTheDisplayNameAndHandlesAreNonZero) {
    app().SetTitle("Vextrell");
    EXPECT_EQ(app().Title(), "Vextrell");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Vextrell"));
    EXPECT_NE(app().Handle(), 0u);
    QWidget form;
    // Asking twice must give the same handle, since callers compare handles and hand them on. A
    // null form gives 0 and does not crash.
    EXPECT_EQ(vcl::FormHandle(&form), vcl::FormHandle(&form));
    EXPECT_EQ(vcl::FormHandle(nullptr), 0u);
}

TEST_F(ApplicationTest, ShowExceptionGoesToTheErrorBox) {
    // Both ways in end at the same box: one takes an exception and shows its message, the other
    // takes the text itself. The messages arrive unchanged and in the order of the calls.
    app().HandleException(std::runtime_error("Stream write error"));
    app().ShowException("Cannot create file \"/x/y.log\"");
    EXPECT_EQ(dialogs.Exceptions(), (Strings{"Stream write error", "Cannot create file \"/x/y.log\""}));
}

} // namespace
