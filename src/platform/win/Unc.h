#pragma once
// Files by path, as the program's file layer opens them: a local path, or a
// UNC path \\SERVER\SHARE\dir\file that names a file on a server's share (for
// a NetWare server, one of its volumes). Which folder on disk holds a share is
// the business of the network provider that the program installs at start-up;
// without one, or when it knows no such share, a UNC path names nothing.
//
// A UNC path never leads out of its share's folder: ".", "..", a drive or
// stream part ("C:", "x:y"), characters no server file name may hold, a
// symbolic link at any step (even one that would stay inside; the folders that
// lead the provider to the share are steps too), and a file with a second hard
// link (a name elsewhere for the same file, perhaps outside the share) make the
// path one that cannot be opened or created, and nothing is written anywhere.
// Names below the share are matched without regard to case (ASCII letters), as
// the servers' file systems do: an exact name first, else the first entry, in
// byte order, that differs only in case. A missing folder is never created.
//
// Both "\" and "/" separate the parts of a UNC path. Empty parts between the
// share and the file name are skipped, as the system's path rules do; an empty
// server, share or file name makes the path invalid.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Where the folder of a share is: `base`, a folder taken as it is named (the
// links on the way to it are its owner's choice), and the folders below it that
// lead to the share's, outermost first. Those are stepped through one by one
// like the folders of the path itself, so a link put in place of one of them
// leads nowhere. An empty `base` means there is no such share.
struct ShareFolder {
    std::string base;
    std::vector<std::string> below;
};

// Where the folder of `share` of `server` is.
using UncProvider = std::function<ShareFolder(const std::string& server, const std::string& share)>;

// Installs the network provider behind UNC paths; an empty function removes it.
// Meant to be called once at start-up, before any file is opened.
void SetUncProvider(UncProvider provider);

// Whether the path begins with two separators.
bool IsUncPath(std::string_view path);

struct UncPath {
    std::string server;
    std::string share;
    std::vector<std::string> folders; // below the share, outermost first
    std::string name;                 // the file
};

// The parts of a UNC path, or nullopt when it is not one that may name a file
// (see above). No file system is touched.
std::optional<UncPath> SplitUncPath(std::string_view path);

enum class FileOpen {
    Read,         // an existing regular file, for reading
    CreateAlways, // for reading and writing; created when missing, emptied when present
};

enum class FileShare {
    All,  // others may open the file meanwhile
    None, // an exclusive lock (flock) on the open file: an open of the same file
          // that asks for no sharing fails while this one is open, and this one
          // fails while another such open holds it. Programs that take no lock
          // are not held off: on Linux the lock is advisory.
};

// Opens a file by a local or a UNC path. Returns the descriptor (close-on-exec),
// or -1 with errno set: ENOENT for an unknown server or share or a missing
// folder or file, EINVAL for a UNC path that is not valid, ELOOP for a link on a
// UNC path, EMLINK for a file on a UNC path that has more than one hard link,
// EISDIR/EINVAL for something that is not a regular file, EWOULDBLOCK for a
// file held by another open without sharing (or replaced by another writer
// while this open took it). CreateAlways acts on an existing file only once it
// holds the lock, so a refused open changes nothing: a local file is emptied;
// a file on a UNC path is replaced, in one rename, by a new file with its
// permissions, so that no file but one this open made is ever written there.
int OpenFile(const std::string& path, FileOpen mode, FileShare share);

} // namespace win
