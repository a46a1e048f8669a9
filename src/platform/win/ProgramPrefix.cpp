/*
 * Resolves paths against the running executable's /proc link, passing failure on as an empty
 * result.
 */
#include "platform/win/ProgramPrefix.h"

#include <system_error>

namespace win {

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

std::string PrefixPath(const std::string& relative) {
    const std::filesystem::path exeDir = ExecutableDir();
    if (exeDir.empty()) return {};
    // From /opt/x/bin, "share/a" gives /opt/x/share/a; an absolute argument would replace the
    // prefix.
    return (exeDir.parent_path() / relative).lexically_normal().string();
}

} // namespace win
