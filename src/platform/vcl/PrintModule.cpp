#include "platform/vcl/PrintModule.h"

#include "platform/win/Diagnostics.h"
#include "platform/win/ProgramPrefix.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vcl {

namespace {

using Entry = PrinterPort* (*)(int version);

// The module once loaded; it stays loaded (the dialogs and the printer it
// made have their code there) until the process ends.
PrinterPort* gPort = nullptr;

[[noreturn]] void Unusable(const std::string& path, const std::string& reason) {
    throw win::EFileError("Cannot print: the print module \"" + path + "\" cannot be used.", {path, reason});
}

// dlerror()'s text without the path it starts with, which the problem names already.
std::string LoaderReason(const std::string& path) {
    const char* error = dlerror();
    std::string reason = error ? error : "unknown error";
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return "cannot be loaded: " + reason;
}

PrinterPort* PortOf(void* module, const std::string& path) {
    dlerror();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kPrintModuleEntry));
    if (!entry) Unusable(path, "is not the program's print module (it has no " + std::string(kPrintModuleEntry) + ")");
    PrinterPort* port = entry(kPrintModuleVersion);
    if (!port) Unusable(path, "is a print module of another version of the program");
    return port;
}

} // namespace

std::string PrintModulePath() { return win::PrefixPath(VEXTRELL_PRINT_MODULE); }

PrinterPort& LoadPrintModule(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) Unusable(path, "is not there");
    // A failed load is not kept: a module installed meanwhile serves the next print.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) Unusable(path, LoaderReason(path));
    return *PortOf(module, path);
}

PrinterPort& ProgramPrinter() {
    if (!gPort) gPort = &LoadPrintModule(PrintModulePath());
    return *gPort;
}

void ReleaseProgramPrinter() {
    if (!gPort) {
        // Linked in rather than loaded (a test that looks into the printer):
        // its printer is let go of just the same. Only what is in the
        // process is looked at; no file is opened for it.
        if (const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kPrintModuleEntry)))
            gPort = entry(kPrintModuleVersion);
    }
    if (gPort) gPort->Release();
}

} // namespace vcl
