#include "platform/vcl/Forms.h"

#include "platform/vcl/DeferredIcons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/DisplayPlatform.h"
#include "platform/vcl/PrintModule.h"
#include "platform/vcl/QtDialogs.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/HelpViewer.h"
#include "platform/win/ModalPeer.h"
#include "platform/win/ShellTray.h"
#include "platform/win/Text.h"
#include "platform/win/WindowState.h"
#include "platform/win/WinHelp.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <QAbstractNativeEventFilter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#ifdef VEXTRELL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vcl {

TApplication* Application = nullptr;

namespace {

constexpr const char* kHandleProperty = "vclHandle";
constexpr const char* kSkipTaskbarProperty = "vclSkipTaskbar";
// Windows that the application window does not own (the help viewer stands in
// for a program of its own): neither minimised with the program nor kept off
// the taskbar.
constexpr const char* kNotOwnedProperty = "vclNotOwned";

// Exceptions must not unwind through the event loop: one that escapes an
// event handler ends that handler only and is shown in the standard error box.
class VclQApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (Application) Application->HandleException(e);
        } catch (...) {
            if (Application) Application->ShowException("Unknown exception");
        }
        return false;
    }
};

bool IsProgramWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) return false;
    // The notification area's icon is a window of its own (embedded in the
    // tray host); it belongs to the desktop's panel, not to the program's windows.
    if (w->inherits("QSystemTrayIconSys")) return false;
    return !w->property(kNotOwnedProperty).toBool();
}

// A window with a minimise button of its own (the main form, a result
// window), not a dialog.
bool CanMinimise(const QWidget* w) {
    return w->windowType() == Qt::Window && (w->windowFlags() & Qt::WindowMinimizeButtonHint);
}

#ifdef VEXTRELL_HAVE_XCB
// Some window managers take the minimise away from a window kept off the
// taskbar, so that nobody loses a window (GNOME Shell does:
// _NET_WM_ALLOWED_ACTIONS then lacks _NET_WM_ACTION_MINIMIZE, and neither its
// title-bar button nor the shell's own minimise does anything). Under such a
// window manager a window the user minimises keeps its taskbar entry, as its
// only way to keep its minimise; learnt from the first window it is taken from.
bool gMinimiseNeedsTaskbarEntry = false;

class AllowedActionsWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (gMinimiseNeedsTaskbarEntry || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->state != XCB_PROPERTY_NEW_VALUE) return false;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c) return false;
        static const xcb_atom_t allowed = win::X11Atom("_NET_WM_ALLOWED_ACTIONS");
        static const xcb_atom_t minimise = win::X11Atom("_NET_WM_ACTION_MINIMIZE");
        if (change->atom != allowed || allowed == XCB_ATOM_NONE) return false;
        QWidget* window = QWidget::find(change->window);
        if (!window || !window->isWindow() || !CanMinimise(window) ||
            !TApplicationWindow::SkipTaskbarGiven(window).value_or(false))
            return false;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, change->window, allowed, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (!reply) return false;
        std::vector<xcb_atom_t> actions;
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            actions.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // A window manager that names no actions says nothing about minimising.
        if (actions.empty() || std::find(actions.begin(), actions.end(), minimise) != actions.end()) return false;
        gMinimiseNeedsTaskbarEntry = true;
        QTimer::singleShot(0, qApp, [] {
            if (Application) Application->AppWindow().ApplyToAll();
        });
        return false;
    }
};

AllowedActionsWatch gAllowedActionsWatch;
#else
constexpr bool gMinimiseNeedsTaskbarEntry = false;
#endif

void SetSkipTaskbar(QWidget* widget, bool skip) {
    // A window not made yet gets the rule from the show filter.
    win::SetNetWmState(widget, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

// Puts the focus of `window` back on `control`, as it was before something
// moved it: when the window is not active, this only decides which control
// gets the focus when it is. Nothing happens if the control has gone, or no
// longer takes the focus there.
void GiveFocusBack(const QPointer<QWidget>& control, QWidget* window) {
    if (!control || control->window() != window || window->focusWidget() == control) return;
    if (!control->isEnabled() || !control->isVisibleTo(window) || control->focusPolicy() == Qt::NoFocus) return;
    control->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace

void SettleSizeBeforeShowing(QWidget& window) {
    // Qt makes a window's native window at its current size, and only then
    // gives a window that was never sized the size its content asks for: the
    // window manager is first shown a window of Qt's default 640x480 and may
    // take that size if it manages the window before the resize reaches it.
    if (window.testAttribute(Qt::WA_Resized) || window.testAttribute(Qt::WA_WState_Created)) return;
    window.ensurePolished();
    window.adjustSize();
    // Still "never sized" for Qt, which fits the window to its content again
    // as it shows it.
    window.setAttribute(Qt::WA_Resized, false);
}

// ---- the application window --------------------------------------------------------

void TApplicationWindow::SetVisible(bool visible) {
    FVisible = visible;
    ApplyToAll();
}

void TApplicationWindow::SetExStyle(win::DWORD style) {
    FExStyle = style;
    ApplyToAll();
}

void TApplicationWindow::SetForceTaskbar(bool force) {
    const bool forced = force && !FForceTaskbar;
    FForceTaskbar = force;
    ApplyToAll();
    if (forced && Application && &Application->AppWindow() == this) Application->ComeOntoTheTaskbar();
}

bool TApplicationWindow::TaskbarEntries() const {
    if (FForceTaskbar) return true;
    return FVisible && !(FExStyle & win::WS_EX_TOOLWINDOW);
}

void TApplicationWindow::ApplyTo(QWidget* window) const {
    if (!IsProgramWindow(window)) return;
    const bool skip = !TaskbarEntries() && !(gMinimiseNeedsTaskbarEntry && CanMinimise(window));
    window->setProperty(kSkipTaskbarProperty, skip);
    SetSkipTaskbar(window, skip);
}

void TApplicationWindow::ApplyToAll() const {
    if (!qApp) return;
    for (QWidget* w : QApplication::topLevelWidgets()) ApplyTo(w);
}

std::optional<bool> TApplicationWindow::SkipTaskbarGiven(const QWidget* window) {
    if (!window) return std::nullopt;
    const QVariant given = window->property(kSkipTaskbarProperty);
    if (!given.isValid()) return std::nullopt;
    return given.toBool();
}

win::HWND FormHandle(QWidget* form) {
    if (!form) return 0;
    // The native window id: X11 ids fit 32 bits, and a form that asks for its
    // own handle the same way gets the same value.
    if (const auto id = static_cast<win::HWND>(form->winId())) return id;
    const QVariant known = form->property(kHandleProperty);
    if (known.isValid()) return known.value<win::HWND>();
    const win::HWND handle = win::NewHandleValue();
    form->setProperty(kHandleProperty, QVariant::fromValue<win::HWND>(handle));
    return handle;
}

// ---- the application object ----------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) {
    if (Application) throw std::logic_error("there is one TApplication per process");
    // Qt reads the platform when the application object is made.
    ChooseDisplayPlatform();
    FQt = std::make_unique<VclQApplication>(argc, argv);
    DeferStandardIcons();
    if (const std::string limits = DisplayLimits(); !limits.empty()) std::fprintf(stderr, "%s\n", limits.c_str());
    // Hidden windows (the program in the tray) must not end the program, and
    // closing the main form ends it even when other windows stay open.
    FQt->setQuitOnLastWindowClosed(false);
    Application = this;
    FAppWindow.FHandle = win::NewHandleValue();
    if (const char* show = std::getenv("VEXTRELL_SHOW")) {
        if (std::strcmp(show, "min") == 0)
            FShowCommand = TShowCommand::MinNoActive;
        else if (std::strcmp(show, "max") == 0)
            FShowCommand = TShowCommand::Maximized;
    }
    FQt->installEventFilter(this);
#ifdef VEXTRELL_HAVE_XCB
    FQt->installNativeEventFilter(&gAllowedActionsWatch);
#endif
    FHelpViewer = std::make_unique<win::QtHelpViewer>();
    if (!win::CurrentHelpViewer()) win::SetHelpViewer(FHelpViewer.get());
}

TApplication::~TApplication() {
    DestroyForms();
    if (win::CurrentHelpViewer() == FHelpViewer.get()) win::SetHelpViewer(nullptr);
    FHelpViewer.reset();
    ShutdownQtDialogs();
    ReleaseProgramPrinter();
    if (FOverrideSet) QApplication::restoreOverrideCursor();
    FQt->removeEventFilter(this);
#ifdef VEXTRELL_HAVE_XCB
    FQt->removeNativeEventFilter(&gAllowedActionsWatch);
#endif
    Application = nullptr;
    FQt.reset();
}

void TApplication::SetTitle(const std::string& title) {
    FTitle = title;
    // applicationDisplayName() falls back to the application name. Setting the
    // display name itself would make Qt append " — Vextrell" to every window
    // title on X11 that does not already end with it, and the program's
    // captions must read exactly as they are written.
    QCoreApplication::setApplicationName(win::Local(title));
}

void TApplication::AddForm(QWidget* form) {
    if (!form) return;
    FForms.emplace_back(form);
    if (!FMainForm) {
        FMainForm = form;
        // Qt tells nobody whether a close was accepted; an accepted close of a
        // window with this attribute asks for its deletion, which the event
        // filter takes as "the main form has closed" and turns into the end
        // of the program (the form itself is destroyed after the loop).
        form->setAttribute(Qt::WA_DeleteOnClose, true);
    }
}

void TApplication::MainFormClosed() {
    // The main form is not deleted here; keep the attribute for a later close
    // (a close before the loop runs must still end the loop when it does).
    if (FMainForm) FMainForm->setAttribute(Qt::WA_DeleteOnClose, true);
    Terminate();
}

void TApplication::Run() {
    if (FRunning || !FMainForm) return;
    FRunning = true;
    switch (FShowCommand) {
    case TShowCommand::Maximized:
        FMainForm->showMaximized();
        FMainForm->activateWindow();
        break;
    case TShowCommand::MinNoActive:
        FMainForm->setAttribute(Qt::WA_ShowWithoutActivating, true);
        FMainForm->show();
        FMainForm->setAttribute(Qt::WA_ShowWithoutActivating, false);
        Minimize();
        break;
    case TShowCommand::Normal:
        FMainForm->show();
        // The program is started by the user: its window takes the focus even
        // where the window manager leaves a newly mapped window unfocused.
        FMainForm->activateWindow();
        break;
    }
    // A terminate request whose quit was already taken by an earlier event
    // pass (a message box's loop before Run) ends the program here.
    if (!FQuitDelivered) FQt->exec();
    FRunning = false;
    DestroyForms();
}

void TApplication::Terminate() {
    FTerminated = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FQuitDelivered = true;
            if (FRunning) QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::DestroyForms() {
    for (const std::function<void()>& forget : FForgetUnmade) forget();
    FForgetUnmade.clear();
    std::vector<QPointer<QWidget>> forms;
    forms.swap(FForms);
    FMainForm.clear();
    FHiddenByMinimize.clear();
    FPositionsBeforeMinimize.clear();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (QWidget* form = it->data()) {
            form->setAttribute(Qt::WA_DeleteOnClose, false);
            delete form;
        }
    }
}

void TApplication::Minimize() {
    if (FMinimized) return;
    // A notification area that went away since the icon was put in it would
    // leave the hidden program nothing to come back by: the tray says so now.
    win::CheckNotifyIcons();
    FHiddenByMinimize.clear();
    // The window manager may have taken the focus away already (an iconify
    // it carried out): then the window the user worked in last is meant.
    FActiveBeforeMinimize = QApplication::activeWindow();
    if (!FActiveBeforeMinimize) FActiveBeforeMinimize = LastActiveWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsProgramWindow(w) && w->isVisible()) FHiddenByMinimize.emplace_back(w);
    // Without a notification area the program must stay reachable: its
    // windows are iconified on the taskbar instead of hidden.
    const bool keepOnTaskbar = FAppWindow.ForceTaskbar();
    FPositionsBeforeMinimize.clear();
    for (const QPointer<QWidget>& w : FHiddenByMinimize) {
        if (!w) continue;
        if (keepOnTaskbar) {
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
        } else {
            // Iconified or not, an X window keeps its place while unmapped.
            FPositionsBeforeMinimize[w.data()] = w->pos();
            w->hide();
        }
    }
    FMinimized = true;
    FAppWindow.SetIconic(true);
    if (OnMinimize) OnMinimize();
}

void TApplication::ComeOntoTheTaskbar() {
    if (!FMinimized) return;
    // The tray has gone (its end is announced) while the program was hidden
    // in it: the windows hidden by the minimise come back iconified, with
    // their taskbar entries, as a minimise without a tray leaves them;
    // bringing them back from there restores the program.
    FRestoring = true;
    win::SetRestoringWindows(true);
    for (const QPointer<QWidget>& w : FHiddenByMinimize) {
        if (!w || w->isVisible()) continue;
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        w->show();
    }
    win::SetRestoringWindows(false);
    FRestoring = false;
}

void TApplication::Restore() {
    if (!FMinimized) return;
    // The window that comes back in front, chosen while the windows hidden by
    // the minimise still count as open.
    const QPointer<QWidget> front = FrontWindow(FActiveBeforeMinimize.data());
    FMinimized = false;
    FAppWindow.SetIconic(false);
    std::vector<QPointer<QWidget>> windows;
    windows.swap(FHiddenByMinimize);
    // Modal windows come back after every other window, outermost first, so
    // that each one is stacked above the windows it blocks; the front window
    // comes last of all (a run's log in front of the script window), as a
    // window manager gives the focus to the window it maps last.
    const auto order = [this, &front](const QWidget* w) {
        return w && w == front.data() ? std::numeric_limits<std::ptrdiff_t>::max() : ModalRank(w);
    };
    std::stable_sort(windows.begin(), windows.end(), [&order](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
        return order(a.data()) < order(b.data());
    });
    FRestoring = true;
    win::SetRestoringWindows(true);
    for (const QPointer<QWidget>& w : windows) {
        if (!w) continue;
        // A window minimised by its title-bar button comes back in its normal
        // state, not iconified.
        if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        // Back where it was: a dialog would otherwise be placed anew.
        if (const auto at = FPositionsBeforeMinimize.find(w.data()); at != FPositionsBeforeMinimize.end())
            w->move(at->second);
        w->show();
    }
    FPositionsBeforeMinimize.clear();
    win::SetRestoringWindows(false);
    FRestoring = false;
    if (front && front->isVisible()) {
        front->raise();
        front->activateWindow();
    }
    FActiveBeforeMinimize.clear();
    if (OnRestore) OnRestore();
}

QWidget* TApplication::TopModal() const {
    for (auto it = FModalStack.rbegin(); it != FModalStack.rend(); ++it)
        if (*it && (*it)->isVisible()) return it->data();
    return nullptr;
}

QWidget* TApplication::LastActiveWindow() const {
    return FLastActive && OpenOrMinimized(FLastActive.data()) ? FLastActive.data() : nullptr;
}

bool TApplication::OpenOrMinimized(const QWidget* w) const {
    if (!w) return false;
    if (w->isVisible()) return true;
    return FMinimized && std::find(FHiddenByMinimize.begin(), FHiddenByMinimize.end(), w) != FHiddenByMinimize.end();
}

QWidget* TApplication::FrontWindow(QWidget* last) const {
    const auto shown = [this](const QWidget* w) { return OpenOrMinimized(w); };
    // The innermost modal window, also while the minimise hides it.
    QWidget* top = nullptr;
    for (auto it = FModalStack.rbegin(); !top && it != FModalStack.rend(); ++it)
        if (shown(it->data())) top = it->data();
    // Without a modal window, the window the user worked in last: the result
    // window of a run stays in front of the main window until the user turns
    // to another.
    if (!top) return shown(last) ? last : shown(FMainForm.data()) ? FMainForm.data() : nullptr;
    // Over the modal window, a window it brought up that the user works in
    // (the log of the run going on), else the modal window itself.
    if (shown(last) && last != top) {
        const auto at = FShownDuringModal.find(static_cast<const QDialog*>(top));
        if (at != FShownDuringModal.end() && std::find(at->second.begin(), at->second.end(), last) != at->second.end())
            return last;
    }
    return top;
}

void TApplication::ActivateFrontWindow() {
    if (FMinimized) return;
    if (QWidget* front = FrontWindow(LastActiveWindow())) {
        front->raise();
        front->activateWindow();
    }
}

void TApplication::BringToFront() {
    if (FMinimized) Restore();
    if (FMainForm && !FMainForm->isVisible()) FMainForm->show();
    QWidget* front = FrontWindow(LastActiveWindow());
    const auto unminimise = [](QWidget* window) {
        if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    };
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != front && window->isVisible() && window->isMinimized()) unminimise(window);
    if (!front) return;
    // Behind a modal window the main window comes forward too, as a window
    // comes with the dialog it owns, and so does every modal window under the
    // front one (the script window under its Load box), outermost first.
    if (FMainForm && front != FMainForm && FMainForm->isVisible()) FMainForm->raise();
    for (const QPointer<QDialog>& modal : FModalStack)
        if (modal && modal != front && modal->isVisible()) modal->raise();
    unminimise(front);
    front->show();
    front->raise();
    front->activateWindow();
}

int ShowModal(QDialog& dialog) {
    TApplication* app = Application;
    if (app && app->ModalRank(&dialog) >= 0) return -1;
    // A terminating program opens no new modal window.
    if (app && app->Terminated()) return QDialog::Rejected;
    QPointer<QDialog> guard(&dialog);
    // The window that was active gets the focus back when the dialog ends; a
    // window manager would otherwise give it to whatever it likes, or nobody.
    // A dialog that ended just before may have asked for its window's
    // activation without the window manager having granted it yet (a save
    // dialog, then the error box of that save): that window counts as active.
    QPointer<QWidget> activeBefore = QApplication::activeWindow();
    if (!activeBefore && app && app->FActivationAsked && app->FActivationAsked->isVisible())
        activeBefore = app->FActivationAsked;
    // And the control that had the focus there gets it back. Qt moves a
    // window's focus to the next control of its chain when the window is
    // activated while its focus control is hidden: the window manager
    // activates the window below a dialog the program hides, and minimising
    // the program hides them all, that window possibly after the dialog.
    const QPointer<QWidget> focusBefore = activeBefore ? activeBefore->focusWidget() : nullptr;
    const bool wasShowModal = dialog.testAttribute(Qt::WA_ShowModal);
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.setResult(QDialog::Rejected);

    // The loop is ours alone: only these two end it with kDone. Anything else
    // that ends it is the application's own exit, which ends every loop.
    constexpr int kDone = 1;
    QEventLoop loop;
    bool done = false;
    const auto end = [&] {
        done = true;
        loop.exit(kDone);
    };
    const QMetaObject::Connection finished = QObject::connect(&dialog, &QDialog::finished, &loop, end);
    const QMetaObject::Connection destroyed = QObject::connect(&dialog, &QObject::destroyed, &loop, end);
    if (app) {
        app->FModalStack.emplace_back(&dialog);
        app->FShownDuringModal[&dialog].clear();
    }
    dialog.show();
    // The form the user must answer takes the focus, even where the window
    // manager leaves a window mapped before any user input unfocused (an
    // error box at start).
    dialog.activateWindow();
    if (!done) loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
    std::vector<QPointer<QWidget>> shownDuring;
    if (app) {
        std::erase_if(app->FModalStack, [&](const QPointer<QDialog>& d) { return !d || d == guard; });
        if (const auto at = app->FShownDuringModal.find(&dialog); at != app->FShownDuringModal.end()) {
            shownDuring = std::move(at->second);
            app->FShownDuringModal.erase(at);
        }
    }
    if (!guard) return QDialog::Rejected;
    if (!done) {
        // Ended by the application's exit: the window closes as cancelled.
        dialog.setResult(QDialog::Rejected);
        dialog.hide();
    }
    dialog.setAttribute(Qt::WA_ShowModal, wasShowModal);
    if (app) app->ModalShowingEnded(dialog, std::move(shownDuring), activeBefore, focusBefore);
    return dialog.result();
}

void TApplication::ModalShowingEnded(QDialog& dialog, std::vector<QPointer<QWidget>> shownDuring,
                                     const QPointer<QWidget>& activeBefore, const QPointer<QWidget>& focusBefore) {
    // The showing is over, also when it ended while the program was hidden in
    // the tray (a run that closes the script window when it is done): the
    // restore must not bring the window back, modeless.
    std::erase(FHiddenByMinimize, &dialog);
    FPositionsBeforeMinimize.erase(&dialog);
    const auto open = [this, &dialog](const QWidget* w) { return w && w != &dialog && OpenOrMinimized(w); };
    // The user's window: one that is active now and is not the dialog (the
    // result window the user works in during a run) keeps the focus.
    QWidget* next = nullptr;
    if (QWidget* active = QApplication::activeWindow(); !FMinimized && open(active) && IsProgramWindow(active))
        next = active;
    // Else a window the dialog brought up that outlives it (the result window
    // a run has just filled), the last shown first.
    for (auto it = shownDuring.rbegin(); !next && it != shownDuring.rend(); ++it)
        if (open(it->data()) && ModalRank(it->data()) < 0) next = it->data();
    // Else the window the dialog was opened from, else (it has gone
    // meanwhile, as a chooser that opened the script window has) the window
    // below: the next modal window out, or the main form.
    if (!next && open(activeBefore.data())) next = activeBefore.data();
    if (!next) next = TopModal();
    if (!next && open(FMainForm.data())) next = FMainForm.data();
    // Minimised, or the user has turned to another program meanwhile: it is
    // the window the restore, or the tray's View, brings to the front; the
    // focus is not taken from where the user is.
    const bool elsewhere = QGuiApplication::applicationState() != Qt::ApplicationActive;
    if (FMinimized || elsewhere) {
        if (FMinimized && next && !open(FActiveBeforeMinimize.data())) FActiveBeforeMinimize = next;
        if (next && (!LastActiveWindow() || (elsewhere && !FMinimized))) FLastActive = next;
        return;
    }
    if (next) {
        // A window shown over the main form by the dialog stays above it.
        if (next != activeBefore) next->raise();
        next->activateWindow();
    }
    if (next && next == activeBefore) GiveFocusBack(focusBefore, next);
    FActivationAsked = next;
}

void TApplication::SetCursor(TCursor cursor) {
    FCursor = cursor;
    std::optional<Qt::CursorShape> shape;
    if (cursor == TCursor::crHourGlass) shape = Qt::WaitCursor;
    if (cursor == TCursor::crArrow) shape = Qt::ArrowCursor;
    if (!shape) {
        if (FOverrideSet) QApplication::restoreOverrideCursor();
        FOverrideSet = false;
        return;
    }
    if (FOverrideSet) {
        QApplication::changeOverrideCursor(QCursor(*shape));
    } else {
        QApplication::setOverrideCursor(QCursor(*shape));
        FOverrideSet = true;
    }
}

void TApplication::HandleException(const std::exception& e) {
    if (const auto* file = dynamic_cast<const win::EFileError*>(&e)) win::ReportFileProblem(file->Problem());
    ShowException(e.what());
}

void TApplication::ShowException(const std::string& message) { Dialogs().ShowException(message); }

bool TApplication::HelpCommand(win::UINT command, win::DWORD data) {
    if (FHelpFile.empty()) return false;
    const win::HWND window = FMainForm ? FormHandle(FMainForm.data()) : Handle();
    return win::WinHelp(window, FHelpFile.c_str(), command, data) != win::FALSE;
}

bool TApplication::HelpContext(win::DWORD context) { return HelpCommand(win::HELP_CONTEXT, context); }

void TApplication::Reset() {
    DestroyForms();
    FTerminated = false;
    FQuitDelivered = false;
    FRunning = false;
    FMinimized = false;
    FMinimizePending = false;
    FRestoring = false;
    FActiveBeforeMinimize.clear();
    FLastActive.clear();
    FShownDuringModal.clear();
    OnMinimize = nullptr;
    OnRestore = nullptr;
    SetCursor(TCursor::crDefault);
    FAppWindow.FVisible = true;
    FAppWindow.FIconic = false;
    FAppWindow.FForceTaskbar = false;
    FAppWindow.FExStyle = 0;
    // Drop a quit request still queued from an earlier test's Terminate.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void TApplication::NoteShownDuringModal(QWidget* w) {
    // The restore's showings bring back what was there, and nothing the user
    // works in is opened while the program is hidden in the tray.
    if (FRestoring || FMinimized || !IsProgramWindow(w) || ModalRank(w) >= 0) return;
    const QWidget* top = TopModal();
    if (!top) return;
    const auto at = FShownDuringModal.find(static_cast<const QDialog*>(top));
    if (at == FShownDuringModal.end()) return;
    std::erase(at->second, w);
    at->second.emplace_back(w);
}

std::ptrdiff_t TApplication::ModalRank(const QWidget* w) const {
    const auto at = std::find(FModalStack.begin(), FModalStack.end(), w);
    return at == FModalStack.end() ? -1 : at - FModalStack.begin();
}

bool TApplication::IsMinimizingWindow(const QWidget* w) const {
    if (!w) return false;
    return (FMainForm && w == FMainForm) || ModalRank(w) >= 0;
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        if (watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                FAppWindow.ApplyTo(w);
                NoteShownDuringModal(w);
            }
        }
        break;
    case QEvent::WindowActivate:
        if (watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && IsProgramWindow(w)) {
                FLastActive = w;
                // A window that takes the focus while a modal window is open
                // is one that modal window lets through (the log of a run
                // still open from an earlier one): as one it brought up.
                NoteShownDuringModal(w);
            }
        }
        break;
    case QEvent::FocusIn:
        // A dialog shown again by the restore tells its focus control it was
        // reached by Tab, and a line edit reached by Tab selects its whole
        // text: the half-typed answer of a box would be overwritten by the
        // next key. The restore brings the control back as it was left.
        if (FRestoring && watched->isWidgetType() && static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason) {
            QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(watched, &back);
            return true;
        }
        break;
    case QEvent::DeferredDelete:
        if (FMainForm && watched == FMainForm) {
            MainFormClosed();
            return true; // the forms are destroyed after the loop, last first
        }
        break;
    case QEvent::WindowStateChange:
        if (FMainForm && watched == FMainForm && FMinimized && !(FMainForm->windowState() & Qt::WindowMinimized) &&
            FMainForm->isVisible()) {
            // Brought back from the taskbar (the minimised program kept its
            // entry because there was no notification area).
            QTimer::singleShot(0, this, [this] { Restore(); });
        } else if (watched->isWidgetType() && IsMinimizingWindow(static_cast<QWidget*>(watched)) &&
                   (static_cast<QWidget*>(watched)->windowState() & Qt::WindowMinimized) && !FMinimizePending &&
                   !FMinimized) {
            // The main form's minimise button minimises the whole application;
            // so does a modal window's, which would otherwise leave the user a
            // blocked main window and nothing to bring the modal one back by.
            FMinimizePending = true;
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            QTimer::singleShot(0, this, [this, window] {
                FMinimizePending = false;
                if (window && (window->windowState() & Qt::WindowMinimized)) Minimize();
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QSize TrackingSize(const QWidget* window, QSize outer, QSize frame) {
    frame = frame.expandedTo(QSize(0, 0));
    QSize largest = QSize(32767, 32767);
    if (const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        largest = screen->virtualSize() + frame;
    QSize smallest = frame + QSize(1, 1);
    if (window) smallest = smallest.expandedTo(frame + window->minimumSizeHint().expandedTo(window->minimumSize()));
    return outer.expandedTo(smallest).boundedTo(largest.expandedTo(smallest));
}

void SetControlCursor(QWidget* control, TCursor cursor) {
    if (!control) return;
    switch (cursor) {
    case TCursor::crHourGlass:
        control->setCursor(Qt::WaitCursor);
        break;
    case TCursor::crArrow:
        control->setCursor(Qt::ArrowCursor);
        break;
    case TCursor::crDefault:
        control->unsetCursor();
        break;
    }
}

} // namespace vcl
