#pragma once
// The application object of the class library, on top of QApplication: title,
// help file, the program's forms created once (at start or on first use) and
// kept, the run loop, a terminate request that ends the loop only once it
// runs, processing of pending messages, minimise and restore of the whole
// application with their events, the hidden application window that owns
// every window of the program, the application-wide cursor, and the standard
// error box for an exception that no handler caught.

#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win {
class QtHelpViewer;
}

namespace vcl {

enum class TCursor { crDefault, crArrow, crHourGlass };

// The window that would carry the program's taskbar button. It is never drawn;
// its visibility and extended style decide whether the program's windows show
// on the taskbar (_NET_WM_STATE_SKIP_TASKBAR on X11).
class TApplicationWindow {
public:
    win::HWND Handle() const { return FHandle; }
    bool Visible() const { return FVisible; }
    win::DWORD ExStyle() const { return FExStyle; }
    bool Iconic() const { return FIconic; }

    // Both re-apply the taskbar rule to every top-level window of the program.
    void SetVisible(bool visible);
    // `style` is made of the win::WS_EX_ styles.
    void SetExStyle(win::DWORD style);
    void SetIconic(bool iconic) { FIconic = iconic; }
    // Whether the program's top-level windows may carry taskbar entries now:
    // false while the application window is hidden or a tool window, unless
    // forced.
    bool TaskbarEntries() const;
    // Applies the current taskbar rule to one top-level window (and to every
    // window shown later, through an event filter the application installs).
    // On X11 this sets or clears _NET_WM_STATE_SKIP_TASKBAR; elsewhere (the
    // offscreen platform of the tests) only the record below changes.
    void ApplyTo(QWidget* window) const;
    void ApplyToAll() const;
    // What ApplyTo last gave this window: true = kept off the taskbar, false =
    // allowed on it; nullopt when the rule was never applied to it.
    static std::optional<bool> SkipTaskbarGiven(const QWidget* window);

    // Keeps taskbar entries whatever the style: used where the desktop has no
    // notification area, so a minimised program stays reachable.
    void SetForceTaskbar(bool force);
    bool ForceTaskbar() const { return FForceTaskbar; }

private:
    friend class TApplication;
    win::HWND FHandle = 0;
    bool FVisible = true;
    bool FIconic = false;
    bool FForceTaskbar = false;
    win::DWORD FExStyle = 0;
};

// The window handle of a form: its native window id as a 32-bit value (the
// same as static_cast<win::HWND>(form->winId())), or, where the platform gives
// none, a made-up value kept for the form's life.
win::HWND FormHandle(QWidget* form);

// The program's reference to one of its forms (frmScript and the like), read
// as a pointer. A form that the application makes on its first use is made
// when the reference is first followed (->, *, get()); until then the
// reference already counts as set. Every use gets the same form. Assigning a
// form, or nullptr, puts it in place of whatever was there.
template <typename Form>
class TFormRef {
public:
    TFormRef() = default;
    TFormRef(const TFormRef&) = delete;
    TFormRef& operator=(const TFormRef&) = delete;
    TFormRef& operator=(Form* form) {
        FForm = form;
        FMake = nullptr;
        return *this;
    }
    Form* get() {
        if (!FForm && FMake) std::exchange(FMake, nullptr)();
        return FForm;
    }
    Form* operator->() { return get(); }
    Form& operator*() { return *get(); }
    explicit operator bool() const { return FForm || FMake; }
    // Whether the form is this one; a form not made yet is no form.
    bool operator==(const Form* form) const { return FForm == form; }

private:
    friend class TApplication;
    Form* FForm = nullptr;
    std::function<void()> FMake;
};

class TApplication : public QObject {
    Q_OBJECT
public:
    // Creates the QApplication, on the platform the session's display offers
    // (DisplayPlatform.h; a line on standard error names what that platform
    // cannot do). There is one TApplication per process; it is reachable as
    // vcl::Application. It installs the Qt help viewer for WinHelp.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Initialize: a no-op kept for the entry sequence's shape.
    void Initialize() {}

    std::string Title() const { return FTitle; }
    // Also what QApplication::applicationDisplayName() gives (through the
    // application name, so window captions stay exactly as written).
    void SetTitle(const std::string& title);
    std::string HelpFile() const { return FHelpFile; }
    void SetHelpFile(const std::string& file) { FHelpFile = file; }

    // Creates one form and keeps it; the first form created is the main form.
    // The form exists once this returns; its constructor has run to its end.
    template <typename Form>
    void CreateForm(Form*& reference) {
        auto* form = new Form(nullptr);
        reference = form;
        AddForm(form);
    }
    // The same, now, for a form whose reference could also make it later.
    template <typename Form>
    void CreateForm(TFormRef<Form>& reference) {
        Form* form = nullptr;
        CreateForm(form);
        reference = form;
    }
    // As CreateForm, for a form that most runs never show: it is made the
    // first time `reference` is followed, and until then costs nothing. It
    // takes its place among the forms now: Forms() holds nullptr there until
    // it is made, and the forms are destroyed, the last asked for first, as if
    // it had been made now. It is never the main form, and a form not made by
    // the time the forms are destroyed is never made.
    template <typename Form>
    void CreateFormOnFirstUse(TFormRef<Form>& reference) {
        const std::size_t place = FForms.size();
        FForms.emplace_back();
        reference.FForm = nullptr;
        reference.FMake = [this, place, &reference] {
            auto* form = new Form(nullptr);
            reference.FForm = form;
            FForms[place] = form;
        };
        FForgetUnmade.emplace_back([&reference] { reference.FMake = nullptr; });
    }
    void AddForm(QWidget* form);
    QWidget* MainForm() const { return FMainForm.data(); }
    const std::vector<QPointer<QWidget>>& Forms() const { return FForms; }

    // Shows the main form (minimised or maximised when the show command asks
    // for it) and processes messages until Terminate or until the main form is
    // closed; then destroys the forms, the last created first.
    void Run();
    // Asks the run loop to end. The request takes effect only once the loop
    // runs (or at once, when it is running); the caller goes on meanwhile.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    bool Running() const { return FRunning; }
    void ProcessMessages();

    // The show command the program was started with: normal, minimised
    // without activation, or maximised (VEXTRELL_SHOW=min|max stands in for the
    // shortcut's "Run" setting; read when the object is created).
    enum class TShowCommand { Normal, MinNoActive, Maximized };
    TShowCommand ShowCommand() const { return FShowCommand; }
    void SetShowCommand(TShowCommand command) { FShowCommand = command; }

    // Minimising the application hides every visible window of the program;
    // restoring brings back those that were visible. The events run after the
    // change. Minimising a minimised application (or restoring one that is
    // not minimised) does nothing. A minimise of the main form itself (its
    // title-bar button) minimises the application instead.
    //
    // Modal windows survive both: they come back last, on top and active, still
    // modal and with their content. A window manager's minimise of a modal
    // window minimises the application too, so the notification area's "View"
    // (BringToFront) can always reach the window the user must answer.
    void Minimize();
    void Restore();
    bool Minimized() const { return FMinimized; }
    // True while Restore shows the windows again: a form's show handler tells a
    // restore from a new showing by it.
    bool Restoring() const { return FRestoring; }
    // Restores a minimised application, brings back every window of it that
    // was minimised on its own (a result window, say, that has no taskbar
    // entry to come back by), and brings the window the user can work with to
    // the front: the innermost open modal window if there is one, else the
    // window of the program the user worked in last (a result window a run
    // has just filled), else the main form. The main form comes forward too,
    // below that window.
    void BringToFront();
    // A window of the program that the user closed (the result window's close
    // box) had the focus: the focus goes to the window BringToFront would
    // bring forward, as it would have nowhere to go on a desktop whose window
    // manager offers no window kept off the taskbar.
    void ActivateFrontWindow();
    // The window of the program that was active last (the help window, which
    // stands for a program of its own, aside), while it is still open or only
    // hidden by the minimise; nullptr when there is none.
    QWidget* LastActiveWindow() const;
    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;

    TApplicationWindow& AppWindow() { return FAppWindow; }
    win::HWND Handle() const { return FAppWindow.Handle(); }

    // The application-wide mouse cursor (Screen->Cursor): an override cursor
    // over every window of the program, never more than one deep.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    // The standard error box: the exception's message, a stop icon, OK, with
    // the application's title as caption. Only the handler that threw ends;
    // the program goes on. An error about a file (win::EFileError) also
    // writes its one line to standard error.
    void HandleException(const std::exception& e);
    void ShowException(const std::string& message);

    // Help requests go to WinHelp with the main form's handle and the
    // application's help file. False (and no call) without a help file.
    bool HelpCommand(win::UINT command, win::DWORD data);
    bool HelpContext(win::DWORD context);

    // Puts the object back to its state after creation (no forms, not
    // terminated, not minimised, default cursor, application window visible
    // and without style): for test programs that run several loops.
    void Reset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend int ShowModal(QDialog& dialog);
    void MainFormClosed();
    void DestroyForms();
    QWidget* TopModal() const;
    // A window's place among the open modal windows, outermost 0; -1 for a
    // window that is not one of them.
    std::ptrdiff_t ModalRank(const QWidget* w) const;
    // Windows whose minimise minimises the application: the main form and
    // the modal windows.
    bool IsMinimizingWindow(const QWidget* w) const;

    std::unique_ptr<QApplication> FQt;
    std::unique_ptr<win::QtHelpViewer> FHelpViewer;
    std::string FTitle;
    std::string FHelpFile;
    std::vector<QPointer<QWidget>> FForms;
    // Stops the references of forms made on first use from making theirs.
    std::vector<std::function<void()>> FForgetUnmade;
    QPointer<QWidget> FMainForm;
    bool FTerminated = false;
    bool FQuitDelivered = false;
    bool FRunning = false;
    bool FMinimized = false;
    bool FMinimizePending = false;
    bool FRestoring = false;
    std::vector<QPointer<QWidget>> FHiddenByMinimize;
    friend class TApplicationWindow;
    // The taskbar entries are kept from now on (the tray went).
    void ComeOntoTheTaskbar();
    QPointer<QWidget> FActiveBeforeMinimize;
    QPointer<QWidget> FLastActive;
    std::vector<QPointer<QDialog>> FModalStack;
    // For each open modal window, the windows that were shown from hidden
    // while it was the innermost one and that are no modal windows
    // themselves: the result window a run shows from the script window.
    std::map<const QDialog*, std::vector<QPointer<QWidget>>> FShownDuringModal;
    void NoteShownDuringModal(QWidget* w);
    // The window the user can work with, `last` being the window the user
    // worked in last: the innermost modal window, or over it a window it
    // brought up that the user works in; without one, `last`, else the main form.
    QWidget* FrontWindow(QWidget* last) const;
    // Whether a window is open, or hidden only by the minimise of the program.
    bool OpenOrMinimized(const QWidget* w) const;
    // A modal window's showing has ended: where the focus goes now, or (the
    // program being minimised) once the program is restored.
    void ModalShowingEnded(QDialog& dialog, std::vector<QPointer<QWidget>> shownDuring,
                           const QPointer<QWidget>& activeBefore, const QPointer<QWidget>& focusBefore);
    std::map<const QWidget*, QPoint> FPositionsBeforeMinimize;
    QPointer<QWidget> FActivationAsked; // by the modal window that ended last
    TCursor FCursor = TCursor::crDefault;
    bool FOverrideSet = false;
    TShowCommand FShowCommand = TShowCommand::Normal;
    TApplicationWindow FAppWindow;
};

extern TApplication* Application;

// Shows a dialog modally until it is done and returns its result (the form's
// ShowModal). Unlike QDialog::exec, hiding the dialog does not end the modal
// loop: minimising the application hides every window, and the dialog must
// come back modal, with what the user has entered. The loop ends when the
// dialog is done (its buttons, Esc, the close box), when it is destroyed, or
// when the application terminates (the result is then Rejected, as a
// terminating program's modal forms end with Cancel). A dialog that is already
// shown modally is not shown again: -1.
int ShowModal(QDialog& dialog);

// Gives a window that was never sized the size its content asks for, before
// its native window exists, so that the window manager never sees it at any
// other size (Qt makes a never-sized window's native window at 640x480 and
// fits it to its content only then). Nothing for a window that has a size or
// a native window already. For boxes whose content is complete when they are
// made: a dialog that fills in its controls as it is shown (Qt's print
// dialog) would be measured too early.
void SettleSizeBeforeShowing(QWidget& window);

// Wraps an event handler so that an exception it throws ends only that handler
// and is shown in the standard error box, as the class library does.
template <typename F>
auto Guarded(F handler) {
    return [handler](auto&&... args) {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            if (Application) Application->HandleException(e);
        }
    };
}

// The outer size the platform gives a window asked to take `outer` (frame
// included, `frame` being what the frame adds): never larger than the maximum
// tracking size (the virtual screen plus the frame), never smaller than the
// frame around what the window's content needs. Stored sizes go through it,
// so that no stored value, however large, zero or negative, makes a window
// that the screen cannot hold or the program cannot draw.
QSize TrackingSize(const QWidget* window, QSize outer, QSize frame);

// Sets the mouse cursor of one control (the hourglass over a list while it is rebuilt).
void SetControlCursor(QWidget* control, TCursor cursor);

} // namespace vcl
