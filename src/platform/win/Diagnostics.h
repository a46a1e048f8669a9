#pragma once
// A box tells the user, in the words the program has always used, that a
// file could not be used; the session's log (standard error) gets one line
// more that says which file and why, for whoever has to put it right:
//   vextrell: <file>: <reason>

#include <stdexcept>
#include <string>
#include <utility>

namespace win {

struct FileProblem {
    std::string file;    // the path as the program used it; a printer's name for a print
    std::string reason;  // "line 3: unrecognised line", "cannot be created: Permission denied"
};

// Writes the problem's one line to standard error (line breaks in the file
// or the reason become blanks). A problem without a file writes nothing.
void ReportFileProblem(const FileProblem& problem);

// An error that ends a handler with the application's standard error box
// because of a file: the box shows what(), and the problem goes to
// standard error when the box is shown.
class EFileError : public std::runtime_error {
public:
    EFileError(const std::string& message, FileProblem problem)
        : std::runtime_error(message), FProblem(std::move(problem)) {}
    const FileProblem& Problem() const { return FProblem; }

private:
    FileProblem FProblem;
};

} // namespace win
