#pragma once
// Per-test private locations. Every test that touches settings, the network or
// the runtime directory builds a TempEnv: it points XDG_CONFIG_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR and VEXTRELL_NETWORK at fresh folders and puts
// the previous values back when it goes out of scope.

#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace vtest {

class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    std::string root() const;          // the temporary folder holding all below
    std::string configHome() const;    // $XDG_CONFIG_HOME
    std::string stateHome() const;     // $XDG_STATE_HOME
    std::string runtimeDir() const;    // $XDG_RUNTIME_DIR (mode 0700)
    std::string networkDir() const;    // $VEXTRELL_NETWORK (not created)

    // Where the registry stand-in keeps HKEY_CURRENT_USER for this test.
    std::string userRegPath() const;

private:
    QTemporaryDir FDir;
    std::map<std::string, std::optional<std::string>> FSaved;
    void set(const char* name, const std::string& value);
};

// Whole-file helpers for fixtures.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace vtest
