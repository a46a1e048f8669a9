#pragma once
// A window that stays usable beside the program's modal windows.
//
// Qt blocks every window of the program while a modal one is open, except the
// modal window's own children and transients. The original platform disabled
// only the windows that existed when the modal one opened, and its help engine
// was another program that nothing of ours could block. A peer window follows
// that rule: while a modal window that was already open when the peer was
// shown stays open, the peer is a transient of it (so input reaches the peer)
// and sits in the layer above normal windows (window managers keep a modal
// dialog above every window of its program, and some of ours stay on top)
// while it is the active window.
// Modal windows opened later, such as the peer's own save and print dialogs,
// come above it and block it, unless the peer stands for another program.

class QWidget;

namespace win {

enum class PeerKind {
    // One of the program's windows, shown while a modal window is open (the
    // result window during a run, its find dialog).
    ProgramWindow,
    // A stand-in for a program of its own (the help engine): never blocked.
    OtherProgram,
};

// Makes `window` (a top-level widget) such a peer for the rest of its life.
void MakeModalPeer(QWidget* window, PeerKind kind);

// Brings a peer's relation and layer up to date. `showing`: the window is being
// shown (or brought forward) now, so the modal windows open now are the ones
// it comes above. MakeModalPeer calls it whenever the window is shown and
// whenever the focus moves between windows.
void FollowModalWindows(QWidget* window, bool showing);

// Set while the minimised program's windows are shown again: those showings
// bring nothing forward and keep each peer's modal window.
void SetRestoringWindows(bool restoring);

} // namespace win
