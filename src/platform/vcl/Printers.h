#pragma once
// The program's one printer (the class library's Printer object): the print
// dialog sets it up, printing uses it. Where no printer is installed it is a
// PDF file printer, so printing still produces something; the print dialog
// then asks for the output file.
//
// This is the print module (vextrell-print.so): the program reaches it only
// through PrinterPort (PrintModule.h), loading it on its first print, and
// never links it; tests that look into the printer link it.

#include "platform/vcl/Dialogs.h"

#include <QPrinter>

#include <memory>

class QPrintDialog;

namespace vcl {

QPrinter& Printer();
// True when the printer writes a PDF file because no printer is installed.
bool PrinterIsPdfFallback();
// Lets go of the printer; the application object has it done before Qt
// ends. The next Printer() sets up a new one.
void ReleasePrinter();
// The print dialog over Printer(), not yet shown.
std::unique_ptr<QPrintDialog> BuildPrintDialog(const PrintRequest& request);

} // namespace vcl
