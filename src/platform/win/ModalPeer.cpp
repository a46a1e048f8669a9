#include "platform/win/ModalPeer.h"

#include "platform/win/WindowState.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace win {

namespace {

// A peer's state, kept as a child of the window; it also follows the window on
// every showing, before the window is mapped.
class Peer : public QObject {
public:
    Peer(QWidget* window, PeerKind kind) : QObject(window), FKind(kind) { setObjectName(kObjectName); }

    static constexpr const char* kObjectName = "vextrellModalPeer";
    PeerKind FKind;
    // The innermost modal window open when the peer was last shown: the one
    // it comes above.
    QPointer<QWidget> FBase;
    // Whether it is in the layer above normal windows now.
    bool FAbove = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window manager forgets a window's states when it is unmapped.
        if (event->type() == QEvent::Hide && watched == parent()) FAbove = false;
        if (event->type() == QEvent::Show && watched == parent())
            FollowModalWindows(static_cast<QWidget*>(watched), true);
        // A modal window opened after the help window blocks it as soon as it
        // is shown, and the focus need not move afterwards (a window manager
        // that keeps it where the user is, a box that comes up by itself):
        // the help window follows the new modal window at once. Once Qt has
        // brought every window's state up to date, not inside that update.
        if (event->type() == QEvent::WindowBlocked && watched == parent() && FKind == PeerKind::OtherProgram) {
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            QMetaObject::invokeMethod(
                this, [window] { if (window && window->isVisible()) FollowModalWindows(window, false); },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

Peer* PeerOf(QWidget* window) {
    for (QObject* child : window->children())
        if (child->objectName() == QLatin1String(Peer::kObjectName)) return static_cast<Peer*>(child);
    return nullptr;
}

bool OpenModal(const QWidget* w) { return w && w->isVisible() && w->isModal(); }

bool gRestoring = false;

} // namespace

void FollowModalWindows(QWidget* window, bool showing) {
    if (!window || !window->isWindow()) return;
    Peer* peer = PeerOf(window);
    if (!peer) return;
    QWidget* innermost = QApplication::activeModalWidget();
    if (innermost == window) innermost = nullptr;
    // A window shown again by the restore of the minimised program keeps the
    // modal window it was shown over (the modal windows come back too).
    if (showing && !gRestoring) peer->FBase = innermost;
    // The restore brings the modal windows back after every other window: the
    // one it was shown over is still hidden, and comes back modal.
    const bool baseComesBack = gRestoring && peer->FBase && peer->FBase->isModal();
    if (!OpenModal(peer->FBase) && !baseComesBack) peer->FBase = nullptr;

    // Input: a transient of a modal window is not blocked by it.
    QWidget* unblockedBy = peer->FKind == PeerKind::OtherProgram ? innermost : peer->FBase.data();
    window->winId(); // the native window must exist to carry the relation
    QWindow* native = window->windowHandle();
    if (!native) return;
    QWindow* parent = unblockedBy ? unblockedBy->windowHandle() : nullptr;
    if (native->transientParent() != parent) native->setTransientParent(parent);

    // Stacking: above the modal window it was shown over while it is the
    // window the user works in (or is being brought forward): a click into
    // the modal window, a dialog opened from the peer itself, or another
    // program taking the focus puts it back among the normal windows.
    const bool active = QGuiApplication::focusWindow() == native;
    const bool above = peer->FBase != nullptr && ((showing && !gRestoring) || active);
    if (peer->FAbove == above) return;
    // Not by Qt's flag: Qt's X11 platform makes a new native window at the
    // next showing of a window whose stays-on-top flag changed, without the
    // states the program gave the old one (its taskbar rule).
    if (SetNetWmState(window, "_NET_WM_STATE_ABOVE", above)) peer->FAbove = above;
}

void SetRestoringWindows(bool restoring) { gRestoring = restoring; }

void MakeModalPeer(QWidget* window, PeerKind kind) {
    if (!window || PeerOf(window)) return;
    auto* peer = new Peer(window, kind);
    window->installEventFilter(peer);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, peer, [window] {
        if (window->isVisible()) FollowModalWindows(window, false);
    });
}

} // namespace win
