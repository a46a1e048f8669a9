#pragma once
// NWLib: the NetWare component the program talks to instead of the NetWare
// client. One TNWBase component (NWBase1 on the main window) sets up the client
// when it is created and ends NWLib's use of it when it is destroyed; the
// operations below are free functions that work on the live component. Without
// a live component every operation fails by its result (0, false, "" or an
// empty list), as it does whenever the client cannot answer. None of them shows
// a message or throws for a NetWare failure.
//
// Where the client lacks a call (older clients), each operation takes the older
// call that serves the same purpose, or fails when there is none.

#include "platform/netware/nwcalls.h"
#include "platform/vcl/StringList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nwlib {

using ConnHandle = nw::NWCONN_HANDLE; // unsigned 32-bit, 0 = none

// Longest server name ConnectionByName accepts (the client's name buffer holds
// 47 characters and a NUL).
inline constexpr std::size_t MaxServerNameLength = 47;
// Longest text handed to the path parser, and longest path it may hand back.
inline constexpr std::size_t MaxParserPathLength = 255;
// Longest text handed to the server's module and NCF calls.
inline constexpr std::size_t MaxServerCommandLength = 127;

class TNWBase {
public:
    // Initialises the client (NWCallsInit) and, when that succeeds, looks up
    // the primary connection once. Only one component may be alive at a time;
    // creating a second while one lives throws std::logic_error.
    TNWBase();
    // Frees the NDS context, if one was created. The Unicode tables are the
    // program's to release (DSReleaseUnicodeTables).
    ~TNWBase();
    TNWBase(const TNWBase&) = delete;
    TNWBase& operator=(const TNWBase&) = delete;

    // The name context of the NDS context. It is applied when the context is
    // created (DSClientReady), and at once when the context already exists.
    void SetNDSContextName(std::string name);

    // Whether NWCallsInit succeeded at creation.
    bool ClientInitialized() const { return FClientInitialized; }
    // The NDS context, 0 while none has been created.
    nw::NWDSContextHandle Context() const { return FContext; }

    // The live component, or nullptr.
    static TNWBase* Instance();

private:
    friend bool DSClientReady();
    friend ConnHandle PrimaryConnection();
    friend std::unique_ptr<vcl::TStringList> ConnectedServerList();

    std::string FNDSContextName;
    bool FClientInitialized = false;
    nw::NWDSContextHandle FContext = 0;
    ConnHandle FPrimary = 0;
    // The kept primary connection's reference, where the look gave one (0 on
    // a client that names the primary by its handle alone).
    nw::NWCCConnRef FPrimaryRef = 0;
};

// ---- start-up and close --------------------------------------------------------
// False when NETWIN32 or LOCWIN32 is not loaded. Otherwise creates the NDS
// context once (kept for the rest of the run), reads the workstation's locale
// and initialises the Unicode tables anew with its country code and code page:
// true when that succeeds and the context exists. False also writes one line
// to standard error that names the network's file and what keeps the client
// from being ready (the program shows a box that names no cause).
bool DSClientReady();
// Frees the Unicode tables: true when the client reports success; false, with
// the same line as DSClientReady's, otherwise.
bool DSReleaseUnicodeTables();

// ---- connections ---------------------------------------------------------------
// The primary connection's handle; 0 when there is none. Found at the
// component's creation and then kept, at no cost, for as long as it names a
// connection; while none is kept, every call looks again.
ConnHandle PrimaryConnection();
// Server names of the workstation's connections in the client's scan order; a
// new list that the caller owns. Item values are 0. A scan that ran to its end
// without meeting the kept primary connection (detached, here or elsewhere)
// lets it go, so that the next PrimaryConnection looks again: the kept
// reference is looked for among the scanned ones, or, on the older client,
// the kept handle among the listed ones. (A client that scans references
// but names the primary by its handle alone cannot tell, and keeps it.)
std::unique_ptr<vcl::TStringList> ConnectedServerList();
// Handle of the connection to the named server (compared in upper case, ASCII
// letters only); 0 when none, and for a name longer than MaxServerNameLength
// or holding a NUL.
ConnHandle ConnectionByName(std::string_view name);
// Name of the object logged in on the connection (0 = the primary one); ""
// when it cannot be read.
std::string ConnectionUserName(ConnHandle handle);
// Log-off is not here: the program calls the client's NWDetachFromFileServer
// itself.

// ---- the connection report -----------------------------------------------------
// Zeroes `info` and fills it for the connection; true on success. Handle 0 goes
// to the client as it is. A client that only has the old status call fills the
// connection number and the server name alone. Read the record's text fields
// with RecordText.
bool GetConnectionInfo(ConnHandle handle, nw::NWCCConnInfo& info);
// The named server's serial number, as a signed 32-bit value; 0 when it cannot
// be read.
std::int32_t ServerSerialNumber(std::string_view name);
// The NDS version of the connection's server (0 = the primary connection) as
// signed decimal text; "" when it cannot be read.
std::string DSBuildNumber(ConnHandle handle);

// A text field of a client record: its bytes up to the first NUL, or all of
// them when there is none.
std::string RecordText(const char* field, std::size_t size);
template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
    return RecordText(field, N);
}

// ---- the bindery ---------------------------------------------------------------
// The file servers in the primary server's bindery, in the order the server
// gives them, each with its bindery object ID as the item's value; a new list
// that the caller owns. Empty without a primary connection.
std::unique_ptr<vcl::TStringList> FileServerList();

// ---- server commands -----------------------------------------------------------
// Each acts on the primary connection when given handle 0 and is true exactly
// when the server call returns 0. A text that would exceed a limit (more than
// MaxParserPathLength characters for the path parser, more than
// MaxServerCommandLength for what goes to the server) or that holds a NUL makes
// the operation fail before anything is sent: a shortened module name or path
// could act on a different module.
bool DSAuthenticateConn(ConnHandle handle);
// Loads the module: the upper-cased text, or the path the client's parser makes
// of it.
bool LoadNLM(ConnHandle handle, std::string_view text);
// Unloads the module named by the part of the text after its last "\" or ":",
// upper-cased.
bool UnloadNLM(ConnHandle handle, std::string_view text);
// Runs the NCF file: the path the parser makes of the upper-cased text, or the
// text exactly as given when the parser refuses it.
bool ExecuteNCF(ConnHandle handle, std::string_view text);

} // namespace nwlib
