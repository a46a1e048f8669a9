#include "platform/win/WinReg.h"

#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/Fd.h"
#include "platform/lockfile/FileName.h"
#include "platform/lockfile/FileStamp.h"
#include "platform/lockfile/LockFile.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The file as last read by this process.
struct Snapshot {
    LONG status = ERROR_SUCCESS;  // ERROR_BADDB, ERROR_CANTREAD, ERROR_ACCESS_DENIED when unusable
    bool exists = false;
    lockfile::FileStamp stamp;
    // Trusted by its stamp (lockfile/FileStamp.h); a file changed more
    // recently is read again, and reused when the bytes are equal.
    bool settled = false;
    std::string reason;  // why it is unusable, for the user
    std::string bytes;
    RegHive hive;
};

struct OpenKey {
    std::string file;
    std::string path;  // with its root: "HKEY_CURRENT_USER\SoftWare\..."
    REGSAM access = 0;
};

std::mutex gMutex;
thread_local FileProblem gProblem;  // of the call under way on this thread

// Notes why a call fails because of the file; returns `code`.
LONG fileProblem(LONG code, const std::string& file, std::string reason) {
    gProblem = {file, std::move(reason)};
    return code;
}
std::map<std::string, Snapshot> gFiles;
std::map<HKEY, OpenKey> gKeys;
HKEY gNextKey = 0x00001000;

// Reads the whole file; fills status, exists, stamp, bytes. Whatever is not
// a regular file (a folder, a FIFO, a device) is a file that cannot be read,
// found out without waiting on it.
Snapshot readFile(const std::string& file) {
    Snapshot s;
    struct stat st {};
    const lockfile::Fd fd(lockfile::OpenDataFile(file, O_RDONLY, 0, &st));
    if (!fd) {
        // Missing, or a folder on the way is not a folder: no keys yet.
        if (errno == ENOENT || errno == ENOTDIR) return s;
        s.status = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
        s.reason = errno == EISDIR   ? std::string("is a folder, not a file")
                   : errno == EINVAL ? std::string("is not a regular file")
                                     : std::string("cannot be read: ") + std::strerror(errno);
        return s;
    }
    s.exists = true;
    s.stamp = lockfile::StampOf(st);
    errno = 0;
    if (!lockfile::ReadToEnd(fd.get(), s.bytes)) {
        s.reason = std::string("cannot be read: ") + std::strerror(errno ? errno : EIO);
        s.status = ERROR_CANTREAD;
        s.bytes.clear();
        return s;
    }
    s.settled = lockfile::Settled(s.stamp);
    return s;
}

std::string folderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// The file as it is now, read again when it changed since this process last
// looked (or when the last look could not tell).
const Snapshot& current(const std::string& file, bool force = false) {
    auto it = gFiles.find(file);
    if (!force && it != gFiles.end() && it->second.settled && it->second.status == ERROR_SUCCESS) {
        struct stat st {};
        const bool present = ::stat(file.c_str(), &st) == 0;
        if (present == it->second.exists &&
            (!present || (S_ISREG(st.st_mode) && lockfile::StampOf(st) == it->second.stamp)))
            return it->second;
    }
    // A file read afresh is the store being opened (or changed by someone):
    // the new files of writers that died before renaming them go now, not
    // only at our next write, which may never come.
    lockfile::SweepTemporaries(folderOf(file));
    Snapshot fresh = readFile(file);
    if (fresh.status == ERROR_SUCCESS) {
        if (it != gFiles.end() && it->second.status == ERROR_SUCCESS && it->second.exists == fresh.exists &&
            it->second.bytes == fresh.bytes) {
            fresh.hive = std::move(it->second.hive);
        } else if (auto hive = ParseRegFile(fresh.bytes, &fresh.reason)) {
            fresh.hive = std::move(*hive);
        } else {
            fresh.status = ERROR_BADDB;
        }
    }
    auto& slot = gFiles[file];
    slot = std::move(fresh);
    if (slot.status != ERROR_SUCCESS) fileProblem(slot.status, file, slot.reason);
    return slot;
}

// Whether this process may replace `path`. Root passes access(2) whatever the
// mode bits say, so for root a file that nobody may write counts as read-only:
// someone made it so on purpose.
bool writable(const std::string& path) {
    if (::access(path.c_str(), W_OK) != 0) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return true;
}

// Checks that a write could go ahead: the folder exists (created if need be)
// and both it and an existing file may be written.
LONG checkWritable(const std::string& file, bool fileExists) {
    const std::string dir = folderOf(file);
    if (!QDir().mkpath(lockfile::FileNameText(dir)))
        return fileProblem(ERROR_PATH_NOT_FOUND, file, "its folder " + dir + " cannot be created");
    if (!writable(dir)) return fileProblem(ERROR_ACCESS_DENIED, file, "its folder " + dir + " is read-only");
    if (fileExists && !writable(file)) return fileProblem(ERROR_ACCESS_DENIED, file, "the file is read-only");
    return ERROR_SUCCESS;
}

// One write: lock, read the file as it is now, let `change` edit that hive,
// replace the file when something changed, unlock. `change` returns an error
// to abandon the write, and sets `changed` when it altered the hive.
LONG modify(const std::string& file, const std::function<LONG(RegHive&, bool&)>& change) {
    {
        struct stat st {};
        const bool exists = ::stat(file.c_str(), &st) == 0;
        if (const LONG r = checkWritable(file, exists); r != ERROR_SUCCESS) return r;
    }
    const std::string lockName = file + ".lock";
    lockfile::WriteLock lock(lockName);
    switch (lock.acquire()) {
    case lockfile::Outcome::Locked: break;
    case lockfile::Outcome::Busy:
        return fileProblem(ERROR_LOCK_VIOLATION, file, "another process keeps its lock " + lockName);
    case lockfile::Outcome::Denied:
        return fileProblem(ERROR_ACCESS_DENIED, file, "its lock " + lockName + " may not be created");
    case lockfile::Outcome::Failed:
        return fileProblem(ERROR_CANTWRITE, file, "its lock " + lockName + " cannot be created");
    }

    const Snapshot& now = current(file, /*force=*/true);
    if (now.status != ERROR_SUCCESS) return now.status;
    // The file may have appeared meanwhile, read-only.
    if (now.exists && !writable(file)) return fileProblem(ERROR_ACCESS_DENIED, file, "the file is read-only");
    RegHive hive = now.hive;
    bool changed = false;
    if (const LONG r = change(hive, changed); r != ERROR_SUCCESS || !changed) return r;

    const std::string bytes = FormatRegFile(hive);
    std::string why;
    if (!lockfile::ReplaceDataFile(file, bytes, why)) return fileProblem(ERROR_CANTWRITE, file, "cannot be written: " + why);

    // Remember what we wrote, so the next read need not parse it again.
    Snapshot mine = readFile(file);
    if (mine.status == ERROR_SUCCESS && mine.bytes == bytes) {
        mine.hive = std::move(hive);
        gFiles[file] = std::move(mine);
    } else {
        gFiles.erase(file);
    }
    return ERROR_SUCCESS;
}

bool isRootPath(std::string_view path) { return SameName(path, kCurrentUserRoot); }

// The key behind a handle: the predefined root, or one this process opened.
LONG resolve(HKEY key, OpenKey& out) {
    if (key == HKEY_CURRENT_USER) {
        out = {CurrentUserFilePath(), std::string(kCurrentUserRoot), KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    const auto it = gKeys.find(key);
    if (it == gKeys.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

// Whether the key a handle names is still there.
bool stillThere(const RegHive& hive, const std::string& path) { return isRootPath(path) || hive.KeyExists(path); }

LONG openOrCreate(HKEY hKey, const char* lpSubKey, REGSAM sam, bool create, HKEY* phkResult, DWORD* disposition) {
    gProblem = {};
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    std::lock_guard guard(gMutex);
    OpenKey base;
    if (const LONG r = resolve(hKey, base); r != ERROR_SUCCESS) return r;

    std::string sub = lpSubKey ? lpSubKey : "";
    if (!sub.empty() && sub.front() == '\\') return ERROR_BAD_PATHNAME;
    if (!sub.empty() && sub.back() == '\\') sub.pop_back();
    std::string path = base.path;
    if (!sub.empty()) {
        path += '\\';
        path += sub;
        if (sub.find("\\\\") != std::string::npos || sub.back() == '\\') return ERROR_BAD_PATHNAME;
        if (!IsStorableKeyPath(path)) return ERROR_INVALID_PARAMETER;
    }

    const Snapshot& snap = current(base.file);
    if (snap.status != ERROR_SUCCESS) return snap.status;
    const bool exists = stillThere(snap.hive, path);
    const bool fileExists = snap.exists;
    if (!exists && !create) return ERROR_FILE_NOT_FOUND;
    if ((sam & kWriteRights) != 0) {
        if (const LONG r = checkWritable(base.file, fileExists); r != ERROR_SUCCESS) return r;
    }

    DWORD how = REG_OPENED_EXISTING_KEY;
    if (!exists) {
        if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        const LONG r = modify(base.file, [&](RegHive& hive, bool& changed) -> LONG {
            if (!stillThere(hive, base.path)) return ERROR_KEY_DELETED;
            if (!stillThere(hive, path)) {
                hive.AddKey(path);
                changed = true;
            }
            return ERROR_SUCCESS;
        });
        if (r != ERROR_SUCCESS) return r;
        how = REG_CREATED_NEW_KEY;
    }
    const HKEY handle = gNextKey++;
    gKeys[handle] = {base.file, path, sam};
    *phkResult = handle;
    if (disposition) *disposition = how;
    return ERROR_SUCCESS;
}

} // namespace

std::string CurrentUserFilePath() {
    // QStandardPaths reads XDG_CONFIG_HOME (falling back to ~/.config) afresh on every call.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return lockfile::FileNameBytes(config + QStringLiteral("/vextrell/user.reg"));
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD, char*, DWORD, REGSAM samDesired, const void*,
                     HKEY* phkResult, DWORD* lpdwDisposition) {
    return openOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
    return openOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
    gProblem = {};
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(gMutex);
    OpenKey key;
    if (const LONG r = resolve(hKey, key); r != ERROR_SUCCESS) return r;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const Snapshot& snap = current(key.file);
    if (snap.status != ERROR_SUCCESS) return snap.status;
    if (!stillThere(snap.hive, key.path)) return ERROR_KEY_DELETED;
    const RegKey* section = snap.hive.FindKey(key.path);
    const RegValue* value = section ? section->FindValue(lpValueName ? lpValueName : "") : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpcbData) {
        if (lpData) {
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size) std::memcpy(lpData, value->data.data(), size);
        }
        *lpcbData = size;
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    gProblem = {};
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    const std::string name = lpValueName ? lpValueName : "";
    if (!IsStorableValueName(name)) return ERROR_INVALID_PARAMETER;
    std::string data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    std::lock_guard guard(gMutex);
    OpenKey key;
    if (const LONG r = resolve(hKey, key); r != ERROR_SUCCESS) return r;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // A value that already holds these bytes needs no write and no lock: the
    // file is only ever replaced whole, so what was read is a state the file
    // really had, and the write counts as done at that moment.
    {
        const Snapshot& snap = current(key.file);
        if (snap.status != ERROR_SUCCESS) return snap.status;
        const RegKey* section = snap.hive.FindKey(key.path);
        const RegValue* old = section ? section->FindValue(name) : nullptr;
        if (old && old->type == dwType && old->data == data) return checkWritable(key.file, snap.exists);
    }
    const LONG r = modify(key.file, [&](RegHive& hive, bool& changed) -> LONG {
        if (!stillThere(hive, key.path)) return ERROR_KEY_DELETED;
        RegKey& section = hive.AddKey(key.path);
        const RegValue* old = section.FindValue(name);
        if (old && old->type == dwType && old->data == data) return ERROR_SUCCESS;
        section.SetValue(name, dwType, std::move(data));
        changed = true;
        return ERROR_SUCCESS;
    });
    if (r == ERROR_KEY_DELETED) fileProblem(r, key.file, "the key " + key.path + " was taken out of it meanwhile");
    return r;
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
    gProblem = {};
    const std::string name = lpValueName ? lpValueName : "";
    std::lock_guard guard(gMutex);
    OpenKey key;
    if (const LONG r = resolve(hKey, key); r != ERROR_SUCCESS) return r;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return modify(key.file, [&](RegHive& hive, bool& changed) -> LONG {
        if (!stillThere(hive, key.path)) return ERROR_KEY_DELETED;
        RegKey* section = hive.FindKey(key.path);
        if (!section || !section->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

FileProblem RegLastFileProblem() { return gProblem; }

LONG RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard guard(gMutex);
    return gKeys.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace win
