#pragma once
// What can stand at a data file's place instead of the file, for the tests of
// the stores and the runtime folder: each must fail the call that wants the
// file as an unreadable file does, at once, and be left where it is.

#include <ostream>
#include <string>

namespace vtest {

enum class NotAFile {
    Fifo,       // a plain open for reading waits for a writer for ever
    Folder,
    LinkToFifo, // a link, leading to a FIFO beside it
};
const char* NameOf(NotAFile kind);
inline void PrintTo(NotAFile kind, std::ostream* out) { *out << NameOf(kind); }
inline constexpr NotAFile kNotAFile[] = {NotAFile::Fifo, NotAFile::Folder, NotAFile::LinkToFifo};

// Puts `kind` at `path` (creating the folder; whatever was there is removed).
void PutInPlace(const std::string& path, NotAFile kind);
// Whether `kind` is still there, unchanged in type.
bool StillInPlace(const std::string& path, NotAFile kind);
// Removes whatever PutInPlace put at `path`.
void ClearPlace(const std::string& path);

} // namespace vtest
