#pragma once
// HWND_BROADCAST across processes, and what it needs of the window table:
// private to this folder (the program reaches both through Messages.h).
//
// Each process that has windows listens on its own local socket in the
// session's runtime folder, "msg-<pid>.sock", and a broadcast writes one
// small fixed record to each of the others.

#include "platform/win/WinTypes.h"

namespace win {

// Listens now (when a QCoreApplication exists and this is its thread), or
// again where the runtime folder has moved to; true when listening.
bool EnsureListening();
// Writes the message to every other listening process of the session; a
// peer that takes no connection within a quarter of a second is left out.
void SendToPeers(UINT message, WPARAM wParam, LPARAM lParam);

// Of the window table: queues the message for every top-level window of this
// process, as a broadcast from another one arrives.
void QueueToTopLevels(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace win
