// Printing the result log, to PDF files as on a machine without a printer,
// read back with poppler's pdfinfo and pdftotext: the job's name, every line
// once, nothing else on the pages (no page numbers), new pages as needed.

#include "ScriptsFixture.h"

#include "platform/vcl/LocaleFormats.h"
#include "platform/vcl/Printers.h"
#include "scripts/resultform.h"
#include "support/ProgramLines.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Builds the fields as given and normalises nothing, so the weekday and day of the year stay zero.
// tm_year counts from 1900 and tm_mon from 0: At(2001, 11, 12, 13, 14, 15) stores 101 and 10. The
// -1 leaves daylight saving undecided.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

// A line without digits, different for every n, so that any digit on a page
// is something the program added.
std::string Wordy(int n) {
    std::string word;
    // Writes n in base 26 with the lowest digit first: 0 gives "a", 25 "z", 26 "ab" and 1000
    // "mmb". The body runs before the test so that 0 still gets a letter. n must not be negative.
    do {
        word += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return "entry " + word + " --- Executed SYS:SYSTEM\\TRUX";
}

// Each test prints its own form's log to its own PDF and reads that back through the two poppler
// tools. The printer is shared with the form's print code, so what SetUp sets on it is what a
// click on the print button uses.
class ResultPrinting : public vtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        pdfinfo = QStandardPaths::findExecutable("pdfinfo");
        pdftotext = QStandardPaths::findExecutable("pdftotext");
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs,
        // with form empty.
        ASSERT_FALSE(pdfinfo.isEmpty()) << "pdfinfo (poppler-utils) is needed";
        ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext (poppler-utils) is needed";
        form = std::make_unique<TfrmResult>();
        frmResult = form.get();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        pdf = path("printed.pdf");
        // Set anew for every test, because the printer outlives the form and one test points it at
        // another output file.
        QPrinter& printer = vcl::Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setCopyCount(1);
    }
    void TearDown() override {
        form.reset();
        DialogFixture::TearDown();
    }

    // Waits up to 30 seconds for the program and returns its standard output. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, so after a failure
    // the caller still gets whatever was read.
    std::string run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }
    std::map<std::string, std::string> info() {
        std::map<std::string, std::string> fields;
        const QString out = QString::fromUtf8(run(pdfinfo, {QString::fromStdString(pdf)}));
        for (const QString& line : out.split(u'\n')) {
            // Only the first colon separates name from value, so a title holding a time such as
            // 13:14:15 stays whole. Lines without a colon, or starting with one, are passed over.
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0) fields[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toStdString();
        }
        return fields;
    }
    // The text of one page; ligatures the font drew ("ff", "fi") read as their letters.
    std::string pageText(int page) {
        // The same number as first and last page limits the output to that page, and "-" sends it
        // to standard output.
        const std::string raw =
            run(pdftotext, {"-f", QString::number(page), "-l", QString::number(page), QString::fromStdString(pdf), "-"});
        return QString::fromUtf8(raw).normalized(QString::NormalizationForm_KC).toStdString();
    }

    void printLog() {
        // The answer must be queued before the click, which opens the dialog. A failed ASSERT
        // below leaves only this helper, and the calling test goes on.
        dialogs.QueuePrint(true);
        click(form->SpeedButton2);
        ASSERT_TRUE(dialogs.Exceptions().empty()) << dialogs.Exceptions()[0];
        ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    }

    QString pdfinfo, pdftotext;
    std::string pdf;
    std::unique_ptr<TfrmResult> form;
};

TEST_F(ResultPrinting, JobIsNamedByTheDateAndTimeTheDialogWasConfirmed) {
    for (const std::string& l : {Wordy(1), Wordy(2)}) form->AppendLine(l);
    const std::tm before = At(1999, 3, 4, 5, 6, 7);
    const std::tm confirmed = At(2001, 11, 12, 13, 14, 15);
    std::tm now = before;
    // The form reads the test's clock, which jumps from 1999 to 2001 while the print dialog is
    // showing. A title made from a time taken before the dialog would carry the 1999 date and
    // fail.
    form->FClock = [&now] { return now; };
    dialogs.WhileShown = [&now, confirmed](vcl::ScriptedDialogs::Kind kind) {
        if (kind == vcl::ScriptedDialogs::Kind::PrintDialog) now = confirmed;
    };
    printLog();
    const std::string title =
        "Vextrell Results " + vcl::FormatShortDate(confirmed) + " " + vcl::FormatLongTime(confirmed);
    EXPECT_EQ(scripts::PrintTitle(confirmed), title);
    EXPECT_EQ(info()["Title"], title);
    EXPECT_EQ(vcl::Printer().docName().toStdString(), title);
    ASSERT_EQ(dialogs.PrintDialogs().size(), 1u);
    EXPECT_FALSE(dialogs.PrintDialogs()[0].allowPageRange);
    EXPECT_FALSE(dialogs.PrintDialogs()[0].allowSelection);
}

TEST_F(ResultPrinting, ShortLogIsOnePageWithItsLinesAndNothingElse) {
    const Lines log = {Wordy(10), Wordy(11), "", Wordy(12)};
    for (const std::string& l : log) form->AppendLine(l);
    printLog();
    EXPECT_EQ(info()["Pages"], "1");
    const std::string text = pageText(1);
    for (const std::string& l : log) {
        // An empty string is found in any text, so searching for it would prove nothing.
        if (l.empty()) continue;
        EXPECT_NE(text.find(l), std::string::npos) << l;
    }
    EXPECT_FALSE(QString::fromStdString(text).contains(QRegularExpression("[0-9]"))) << text;
}

TEST_F(ResultPrinting, LongLogRunsOverPagesEveryLineOnceAndNoPageNumbers) {
    const int count = 400;
    for (int i = 0; i < count; ++i) form->AppendLine(Wordy(i));
    printLog();
    const int pages = std::stoi(info()["Pages"]);
    ASSERT_GT(pages, 1);
    std::map<std::string, int> seen;
    for (int page = 1; page <= pages; ++page) {
        const QString text = QString::fromStdString(pageText(page));
        EXPECT_FALSE(text.contains(QRegularExpression("[0-9]"))) << "page " << page << " carries a number";
        int onPage = 0;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString trimmed = line.trimmed();
            // pdftotext ends a page with a form feed, which must not count as a line, or an empty
            // page would pass the check below.
            if (trimmed.isEmpty() || trimmed == QStringLiteral("\f")) continue;
            ++seen[trimmed.toStdString()];
            ++onPage;
        }
        EXPECT_GT(onPage, 0) << "page " << page << " is empty";
    }
    // A line at a page break is printed once, not on both pages.
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen[Wordy(i)], 1) << Wordy(i);
    // A lost line has already failed above with a count of 0. This catches the opposite: any extra
    // text, such as a heading or a broken piece of a line, would make a 401st entry.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

TEST_F(ResultPrinting, ALongLineIsWrappedOverThePageWidthNotCut) {
    std::string longLine;
    // Sixty entries of 38 characters, each with a blank after it, make one log line of 2,340
    // characters.
    for (int i = 0; i < 60; ++i) longLine += Wordy(i + 1000) + " ";
    form->AppendLine(longLine);
    printLog();
    const std::string text = pageText(1);
    // Every word reached the page, spread over several printed lines.
    for (int i = 0; i < 60; ++i) {
        // Takes the letters after "entry " up to the next blank, so "mmb" for 1000. The whole
        // entry is not searched for, since wrapping may break it at a blank.
        const std::string word = Wordy(i + 1000).substr(6, Wordy(i + 1000).find(' ', 6) - 6);
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 5);
}

// A line of megabytes, one word, is printed whole, in order, over as many
// pages as it needs (laid out at once, three megabytes took half a minute, and
// every further one more: CTest's time-out ends such a hang).
TEST_F(ResultPrinting, ALineOfMegabytesIsPrintedWholeInOrder) {
    std::string line;
    // Joins just the letter words, "a", "b" and on past "z" to "ab", without blanks, until the
    // line has at least 3 MiB. Wrapping therefore finds no blank to break at.
    for (int i = 0; line.size() < (std::size_t{3} << 20); ++i) line += Wordy(i).substr(6, Wordy(i).find(' ', 6) - 6);
    form->AppendLine(line);
    printLog();
    ASSERT_GT(std::stoi(info()["Pages"]), 1);
    const std::string raw = run(pdftotext, {QString::fromStdString(pdf), "-"});
    std::string printed = QString::fromUtf8(raw).normalized(QString::NormalizationForm_KC).toStdString();
    // Line ends, page ends and blanks come from the layout. The line itself has only the letters a
    // to z, so removing them loses none of it, and the comparison still shows a lost, repeated or
    // misplaced letter.
    std::erase_if(printed, [](char c) { return c == '\n' || c == '\f' || c == ' '; });
    // Compared inside EXPECT_TRUE so that a failure prints two sizes, not megabytes of text.
    EXPECT_TRUE(printed == line) << printed.size() << " letters printed of " << line.size();
}

TEST_F(ResultPrinting, CancelledPrintPrintsNothing) {
    form->AppendLine(Wordy(1));
    dialogs.QueuePrint(false);
    click(form->SpeedButton2);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

TEST_F(ResultPrinting, APrinterThatCannotBeOpenedIsReported) {
    form->AppendLine(Wordy(1));
    const std::string blocked = path("no such folder/out.pdf");
    vcl::Printer().setOutputFileName(QString::fromStdString(blocked));
    dialogs.QueuePrint(true);
    // Clicks directly, as printLog would fail on the exception expected here.
    const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { click(form->SpeedButton2); });
    ASSERT_EQ(dialogs.Exceptions().size(), 1u);
    EXPECT_NE(dialogs.Exceptions()[0].find(blocked), std::string::npos) << dialogs.Exceptions()[0];
    EXPECT_EQ(lines, std::vector<std::string>{"vextrell: " + blocked + ": cannot be created: its folder does not exist"});
    EXPECT_EQ(form->LogLines(), (Lines{Wordy(1)}));
}

} // namespace
