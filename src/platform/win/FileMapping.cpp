#include "platform/win/FileMapping.h"

#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/Fd.h"
#include "platform/win/Messages.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

thread_local DWORD gLastError = ERROR_SUCCESS;

// One named object as this process holds it: the lock file with our shared
// lock on it, and the number of our handles that keep it.
struct Object {
    lockfile::Fd fd;
    int handles = 0;
};

std::mutex gMutex;
std::map<std::string, Object> gObjects; // by lock file path
std::map<HANDLE, std::string> gHandles; // handle -> lock file path ("" = unnamed)

bool ValidProtection(DWORD protect) {
    switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

// A file name for any mapping name: letters, digits, '.', '_' and '-' stay,
// every other byte becomes %XX; a very long name is shortened with a hash of
// the whole, so that it fits in a file name.
std::string EncodedName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    if (out.size() > 180) {
        std::uint64_t h = 1469598103934665603ull; // FNV-1a, 64 bit
        for (unsigned char c : name) {
            h ^= c;
            h *= 1099511628211ull;
        }
        char buf[20];
        std::snprintf(buf, sizeof buf, "~%016llX", static_cast<unsigned long long>(h));
        out = out.substr(0, 100) + buf;
    }
    return out;
}

std::string LockPath(const std::string& dir, const std::string& name) {
    return dir + "/mapping-" + EncodedName(name) + ".lock";
}

int OpenPrivate(const std::string& path) { return lockfile::OpenDataFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600); }

bool Flock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Takes a shared lock on the name's file and says whether somebody held one
// already. Every holder keeps a shared lock, so an exclusive attempt fails
// exactly while the object exists. Creation runs under a gate (one exclusive
// lock for the whole folder), which makes "test, then hold" one step for
// every process of the session: the conversion from the exclusive to the
// shared lock is not atomic, but nobody can test while the gate is ours.
bool Acquire(const std::string& dir, const std::string& path, lockfile::Fd& fdOut, bool& existed) {
    const lockfile::Fd gate(OpenPrivate(dir + "/mappings.gate"));
    if (!gate || !Flock(gate.get(), LOCK_EX)) return false;
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        lockfile::Fd fd(OpenPrivate(path));
        if (!fd) break;
        bool locked = false;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            existed = false;
            locked = Flock(fd.get(), LOCK_SH);
        } else if (errno == EWOULDBLOCK) {
            existed = true;
            locked = Flock(fd.get(), LOCK_SH | LOCK_NB);
        }
        // The lock counts only if the name still leads to the file we locked
        // (something may have removed or replaced it meanwhile).
        struct stat held, named;
        if (locked && ::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fdOut = std::move(fd);
            ok = true;
        }
    }
    ::flock(gate.get(), LOCK_UN);
    return ok;
}

void Record(const char* name, DWORD protect, DWORD sizeLow, HANDLE result) {
    RecordCall({.function = "CreateFileMappingA",
                .a = protect,
                .b = sizeLow,
                .text = name ? name : "",
                .result = result,
                .error = gLastError});
}

} // namespace

DWORD GetLastError() {
    RecordCall({.function = "GetLastError", .result = gLastError});
    return gLastError;
}

void SetLastError(DWORD error) { gLastError = error; }

HANDLE CreateFileMappingA(HANDLE file, void* /*security*/, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          const char* name) {
    HANDLE handle = 0;
    if (file != INVALID_HANDLE_VALUE) {
        gLastError = ERROR_INVALID_HANDLE;
    } else if (!ValidProtection(protect) || (sizeHigh == 0 && sizeLow == 0)) {
        gLastError = ERROR_INVALID_PARAMETER;
    } else if (!name || !*name) {
        handle = NewHandleValue();
        std::lock_guard lock(gMutex);
        gHandles[handle] = std::string();
        gLastError = ERROR_SUCCESS;
    } else if (const std::string dir = SessionRuntimeDir(); dir.empty()) {
        gLastError = ERROR_PATH_NOT_FOUND;
    } else {
        const std::string path = LockPath(dir, name);
        std::lock_guard lock(gMutex);
        auto it = gObjects.find(path);
        if (it != gObjects.end()) {
            ++it->second.handles;
            gLastError = ERROR_ALREADY_EXISTS;
            handle = NewHandleValue();
            gHandles[handle] = path;
        } else {
            lockfile::Fd fd;
            bool existed = false;
            if (Acquire(dir, path, fd, existed)) {
                gObjects[path] = Object{std::move(fd), 1};
                handle = NewHandleValue();
                gHandles[handle] = path;
                gLastError = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
            } else {
                gLastError = ERROR_ACCESS_DENIED;
            }
        }
    }
    Record(name, protect, sizeLow, handle);
    return handle;
}

BOOL CloseHandle(HANDLE handle) {
    BOOL result = FALSE;
    {
        std::lock_guard lock(gMutex);
        auto it = gHandles.find(handle);
        if (it == gHandles.end()) {
            gLastError = ERROR_INVALID_HANDLE;
        } else {
            const std::string path = it->second;
            gHandles.erase(it);
            if (!path.empty()) {
                auto object = gObjects.find(path);
                // Closing the file drops our lock.
                if (object != gObjects.end() && --object->second.handles == 0) gObjects.erase(object);
            }
            result = TRUE;
        }
    }
    RecordCall({.function = "CloseHandle", .a = handle, .result = result});
    return result;
}

std::string MappingLockPath(const char* name) {
    const std::string dir = SessionRuntimeDir();
    if (dir.empty() || !name || !*name) return {};
    return LockPath(dir, name);
}

} // namespace win
