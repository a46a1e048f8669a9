/*
 * Builds a private folder tree, points environment variables at it and restores them on
 * destruction; whole-file helpers for fixtures stand beside it. The environment belongs to the
 * whole process, so nested objects must end in reverse order, as scopes make them do.
 */
#include "support/TempEnv.h"

#include <QDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace vtest {

TempEnv::TempEnv() {
    if (!FDir.isValid()) throw std::runtime_error("TempEnv: cannot create a temporary folder");
    const QString base = FDir.path();
    for (const char* sub : {"config", "state", "runtime"}) QDir(base).mkpath(sub);
    ::chmod((base + "/runtime").toLocal8Bit().constData(), 0700);
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_STATE_HOME", stateHome());
    set("XDG_RUNTIME_DIR", runtimeDir());
    set("VEXTRELL_NETWORK", networkDir());
}

TempEnv::~TempEnv() {
    for (const auto& [name, value] : FSaved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void TempEnv::set(const char* name, const std::string& value) {
    // Only the first change of a name saves the old value; saving again would keep this object's
    // own value instead. nullopt records that the variable was unset, which the destructor brings
    // back with unsetenv, not with an empty text.
    if (!FSaved.count(name)) {
        const char* old = std::getenv(name);
        FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

std::string TempEnv::root() const { return FDir.path().toStdString(); }
std::string TempEnv::configHome() const { return root() + "/config"; }
std::string TempEnv::stateHome() const { return root() + "/state"; }
std::string TempEnv::runtimeDir() const { return root() + "/runtime"; }
std::string TempEnv::networkDir() const { return root() + "/network"; }
std::string TempEnv::userRegPath() const { return configHome() + "/vextrell/user.reg"; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The folder is everything before the last slash: "/tmp/a/b.txt" has it at 6, so "/tmp/a" is
    // made.
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
}

} // namespace vtest
