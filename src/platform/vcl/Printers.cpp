/*
 * Keeps one QPrinter for the process, made on first use by Ensure and handed out by Printer. Port
 * forwards each PrinterPort call to it, and the exported entry at the end hands Port to a caller
 * whose version number matches. After a release, the next call that needs the printer builds a
 * fresh one, with default settings.
 */
#include "platform/vcl/Printers.h"

#include "platform/vcl/PrintModule.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinterInfo>

#include <algorithm>
#include <string_view>

namespace vcl {

namespace {

std::unique_ptr<QPrinter> gPrinter;
bool gPdfFallback = false;

QPrinter& Ensure() {
    if (!gPrinter) {
        gPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Decided once per printer: one installed later is noticed only after ReleasePrinter.
        gPdfFallback = QPrinterInfo::availablePrinterNames().isEmpty();
        if (gPdfFallback) {
            gPrinter->setOutputFormat(QPrinter::PdfFormat);
            gPrinter->setOutputFileName(QDir::home().filePath(QStringLiteral("vextrell.pdf")));
        }
    }
    return *gPrinter;
}

// The program's side of the printer.
class Port final : public PrinterPort {
public:
    std::unique_ptr<QDialog> NewPrintDialog(const PrintRequest& request) override { return BuildPrintDialog(request); }
    QPagedPaintDevice& Device() override { return Printer(); }
    void SetDocName(const QString& name) override { Printer().setDocName(name); }
    int CopiesToPaint() const override {
        QPrinter& printer = Printer();
        // For 3 copies, a printer that repeats pages itself gives 1; otherwise the job is painted
        // 3 times.
        return printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    }
    bool Failed() const override { return Printer().printerState() == QPrinter::Error; }
    QString OutputFileName() const override { return Printer().outputFileName(); }
    QString PrinterName() const override { return Printer().printerName(); }
    void Release() override { ReleasePrinter(); }
};

} // namespace

QPrinter& Printer() { return Ensure(); }

bool PrinterIsPdfFallback() {
    // The flag is set only while a printer is being made, so asking may create one.
    Ensure();
    return gPdfFallback;
}

// A print dialog holds a pointer to this printer and must be gone first.
void ReleasePrinter() { gPrinter.reset(); }

std::unique_ptr<QPrintDialog> BuildPrintDialog(const PrintRequest& request) {
    auto dialog = std::make_unique<QPrintDialog>(&Printer());
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                                                       QAbstractPrintDialog::PrintCollateCopies;
    if (request.allowPageRange) options |= QAbstractPrintDialog::PrintPageRange;
    if (request.allowSelection) options |= QAbstractPrintDialog::PrintSelection;
    dialog->setOptions(options);
    return dialog;
}

} // namespace vcl

static_assert(std::string_view(vcl::kPrintModuleEntry) == "vextrell_print_module");

extern "C" vcl::PrinterPort* vextrell_print_module(int version) {
    // Port has no state of its own, so the one static object serves every caller.
    static vcl::Port port;
    return version == vcl::kPrintModuleVersion ? &port : nullptr;
}
