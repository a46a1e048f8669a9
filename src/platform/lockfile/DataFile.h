#pragma once
// The data files of the stores and of the session's runtime folder: opened so
// that no open can stall, and replaced so that a reader sees the old file or
// the new one, never a part of either.
//
// The files are the program's own, yet anything may stand at their place: a
// FIFO, whose open waits for a writer for ever and whose read waits for data;
// a folder; a device. A data file is therefore opened without blocking and
// looked at before it is used: whatever is not a regular file fails the open,
// and the caller treats it as a file it cannot read.
//
// A file is replaced by writing a temporary file beside it and renaming that
// over it. The temporary file is named ".NAME.vxtmp-PID-RANDOM": hidden, told
// apart from anything a user keeps in the folder, and naming the process that
// writes it. A writer killed between writing and renaming leaves it behind;
// the next replace in the same folder removes every such file whose writer
// has ended, or that is older than any write takes, and so does a store that
// sweeps its folder when it opens its file.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace lockfile {

// open(2) for a data file, which never blocks: `flags` as for open(2) (with
// O_NOFOLLOW where the caller refuses links); O_NONBLOCK, O_CLOEXEC and
// O_NOCTTY are added, and O_NONBLOCK is cleared again once the file is known
// to be a regular one. Anything else at `path` fails with EISDIR (a folder) or
// EINVAL. -1 with errno set on failure; `st`, when given, receives the file's
// status.
int OpenDataFile(const std::string& path, int flags, mode_t mode = 0666, struct stat* st = nullptr);

// read(2) from `fd` until the end of the file, appending to `out`.
bool ReadToEnd(int fd, std::string& out);
// The whole of a data file, opened as OpenDataFile opens it with `flags`
// (O_RDONLY and, where wanted, O_NOFOLLOW).
bool ReadDataFile(const std::string& path, std::string& out, int flags = O_RDONLY);
// write(2) until every byte is written.
bool WriteAll(int fd, std::string_view bytes);

// Replaces the file at `path` with `bytes`. A link is followed to the file it
// names, which is the one replaced (as writing it in place would); the new
// file keeps the old one's permissions. Something other than a regular file
// at that place is not replaced. On failure nothing has changed and `error`
// says why. Stale temporary files of the folder are swept first.
bool ReplaceDataFile(const std::string& path, std::string_view bytes, std::string& error);

// How old a temporary file may grow while its writer is still alive. A write
// takes milliseconds; a file this old belongs to a process that is not
// writing it (a later process that got the dead writer's ID, or one of another
// host sharing the folder).
inline constexpr std::chrono::minutes kTemporaryLifetime{10};

// The process ID a file name carries when it is the name of one of our
// temporary files ("." NAME ".vxtmp-" PID "-" 8 letters or digits), else
// nullopt.
std::optional<pid_t> TemporaryWriter(std::string_view name);
// Removes from `folder` the temporary files whose writer is no longer running
// on this host, or that are older than kTemporaryLifetime.
void SweepTemporaries(const std::string& folder);

} // namespace lockfile
