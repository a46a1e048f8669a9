#include "scripts/putfile.h"

#include "platform/lockfile/Fd.h"
#include "platform/win/Unc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace {

using lockfile::Fd;

// The plain loop: one fixed buffer, whatever the file's size. 128 KiB stays
// in the processor's cache; a 1 MiB buffer copied markedly slower.
bool copyByBuffer(int from, int to, std::uint64_t remaining) {
    constexpr std::size_t kBufferSize = 1u << 17;
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    while (remaining > 0) {
        const std::size_t want = remaining < kBufferSize ? static_cast<std::size_t>(remaining) : kBufferSize;
        const ssize_t got = ::read(from, buffer.get(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false; // an error, or the file shrank under us
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
        remaining -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Copies `size` bytes from the current offsets. The kernel copies within the
// system (no trip through this process, and a clone where the file system
// offers one); where it cannot, between two file systems for one, the plain
// loop takes over from where the copy stands.
bool copyBytes(int from, int to, std::uint64_t size) {
    constexpr std::size_t kChunk = 1u << 30;
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const std::size_t want = remaining < kChunk ? static_cast<std::size_t>(remaining) : kChunk;
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, want, 0);
        if (n > 0) {
            remaining -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return false; // the file shrank under us
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM ||
            errno == ETXTBSY)
            return copyByBuffer(from, to, remaining);
        return false;
    }
    return true;
}

} // namespace

bool PutFile(const std::string& source, const std::string& target) {
    Fd from(win::OpenFile(source, win::FileOpen::Read, win::FileShare::None));
    if (from.get() < 0) return false;
    Fd to(win::OpenFile(target, win::FileOpen::CreateAlways, win::FileShare::None));
    if (to.get() < 0) return false;
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return false;
    const bool copied = copyBytes(from.get(), to.get(), static_cast<std::uint64_t>(st.st_size));
    const bool closed = to.close();
    return copied && closed;
}
