#pragma once
// Where the running program's own files are. An install lays out bin/ beside
// share/ and lib/ of one prefix, and the build tree does the same, so a file
// is found relative to the executable in both without a path of the machine
// it was built on.

#include <filesystem>
#include <string>

namespace win {

// The folder of the running executable; empty when it cannot be told.
std::filesystem::path ExecutableDir();
// <exe dir>/../relative, normalised; empty when the executable's folder cannot be told.
std::string PrefixPath(const std::string& relative);

} // namespace win
