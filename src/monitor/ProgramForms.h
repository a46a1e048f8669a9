#pragma once
// The program's five forms, in the order the application keeps them: the main
// window, the chooser, the result window, the script window, the About box.

namespace vextrell {

// Gives the application its forms (frmMain and the others). The main window
// is the main form. The script and result windows, which most runs never
// open, are made on their first use; each keeps its place among the forms,
// so that the forms are destroyed About box, script, result, chooser, main
// window, whichever were made.
void CreateProgramForms();

} // namespace vextrell
