#include "platform/vcl/Printers.h"

#include <QDir>
#include <QPrinterInfo>

#include <memory>

namespace vcl {

namespace {

std::unique_ptr<QPrinter> gPrinter;
bool gPdfFallback = false;

QPrinter& Ensure() {
    if (!gPrinter) {
        gPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        gPdfFallback = QPrinterInfo::availablePrinterNames().isEmpty();
        if (gPdfFallback) {
            gPrinter->setOutputFormat(QPrinter::PdfFormat);
            gPrinter->setOutputFileName(QDir::home().filePath(QStringLiteral("vextrell.pdf")));
        }
    }
    return *gPrinter;
}

} // namespace

QPrinter& Printer() { return Ensure(); }

bool PrinterIsPdfFallback() {
    Ensure();
    return gPdfFallback;
}

void ReleasePrinter() { gPrinter.reset(); }

} // namespace vcl
