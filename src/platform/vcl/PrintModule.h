#pragma once
// Printing lives in a module of its own (vextrell-print.so, and Qt's print
// support with it) that the program loads on its first print: a run that
// never prints maps and relocates none of it. The module hands out the
// program's one printer through PrinterPort; nothing on this side of it needs
// Qt's print support. What the module itself holds is in Printers.h.

#include "platform/vcl/Dialogs.h"

#include <QString>

#include <memory>
#include <string>

class QDialog;
class QPagedPaintDevice;

namespace vcl {

// What the program asks of its printer.
class PrinterPort {
public:
    // The print dialog over the printer, not yet shown; accepting it sets
    // the printer up as the user chose.
    virtual std::unique_ptr<QDialog> NewPrintDialog(const PrintRequest& request) = 0;
    // The printer to paint a job on: a QPainter begins the job on it, and its
    // newPage() starts the next page.
    virtual QPagedPaintDevice& Device() = 0;
    virtual void SetDocName(const QString& name) = 0;
    // The copies a job paints itself: one when the printer makes them.
    virtual int CopiesToPaint() const = 0;
    // True when the printer reported an error for the job.
    virtual bool Failed() const = 0;
    // The file the job goes to, empty when it goes to the printer; its name.
    virtual QString OutputFileName() const = 0;
    virtual QString PrinterName() const = 0;
    // Lets go of the printer (before Qt ends); the next use sets up a new one.
    virtual void Release() = 0;

protected:
    ~PrinterPort() = default;
};

// The module's one entry: extern "C" PrinterPort* vextrell_print_module(int
// version), which answers nullptr unless the version is its own. The number
// goes up with every change of PrinterPort, so that a module of another build
// is refused rather than called.
inline constexpr const char* kPrintModuleEntry = "vextrell_print_module";
inline constexpr int kPrintModuleVersion = 1;

// Where the program looks for the module: lib/vextrell/modules/ of its prefix
// (<exe dir>/../lib/vextrell/modules/; the build tree lays out bin/ and lib/
// as an install does).
std::string PrintModulePath();
// Loads the module at `path` (once; a module already in the process is the
// one it answers). Throws win::EFileError naming the file and why when it is
// missing, cannot be loaded or is not the program's print module, so that
// the attempt to print ends with the standard error box.
PrinterPort& LoadPrintModule(const std::string& path);
// The program's printer: LoadPrintModule(PrintModulePath()).
PrinterPort& ProgramPrinter();
// Lets go of the printer when the module is in the process; loads nothing.
void ReleaseProgramPrinter();

} // namespace vcl
