#pragma once
// The program's one printer (the class library's Printer object): the print
// dialog sets it up, printing uses it. Where no printer is installed it is a
// PDF file printer, so printing still produces something; the print dialog
// then asks for the output file.

#include <QPrinter>

namespace vcl {

QPrinter& Printer();
// True when the printer writes a PDF file because no printer is installed.
bool PrinterIsPdfFallback();
// Lets go of the printer; the application object calls it before Qt ends.
// The next Printer() sets up a new one.
void ReleasePrinter();

} // namespace vcl
