#include "scripts/scriptform.h"

#include "helptopics/HelpTopics.h"
#include "platform/vcl/FormHelp.h"
#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/StringList.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "scripts/resultform.h"
#include "scripts/scriptrun.h"
#include "ui_scriptform.h"

#include <QFile>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>
#include <stdexcept>

vcl::TFormRef<TfrmScript> frmScript;

namespace {

using win::Bytes;
using win::Local;

constexpr const char* kScriptFilter = "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*";
constexpr int kScriptFilterIndex = 1;
constexpr int kAnyFileFilterIndex = 3;
constexpr int kEntryLimit = 255;

// Puts the open dialog back on its first filter however the Put button's
// steps end, a thrown error included.
class FirstFilterAgain {
public:
    explicit FirstFilterAgain(vcl::TOpenDialog& dialog) : FDialog(dialog) {}
    ~FirstFilterAgain() { FDialog.FilterIndex = kScriptFilterIndex; }
    FirstFilterAgain(const FirstFilterAgain&) = delete;
    FirstFilterAgain& operator=(const FirstFilterAgain&) = delete;

private:
    vcl::TOpenDialog& FDialog;
};

} // namespace

// ---- the window ----------------------------------------------------------------------

TfrmScript::TfrmScript(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmScript>()), FScriptCursor(vcl::TCursor::crDefault) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setProperty(vcl::kHelpContextProperty, help::kScriptWindowTopic);
    ToolBar1 = ui->ToolBar1;
    SpeedButton3 = ui->SpeedButton3;
    SpeedButton1 = ui->SpeedButton1;
    SpeedButton2 = ui->SpeedButton2;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    mScript = ui->mScript;
    bRun = ui->bRun;
    Button6 = ui->Button6;
    bHelp = ui->bHelp;
    vcl::ScaleForm(this);
    vcl::SetGlyph(SpeedButton3, QStringLiteral(":/scripts/script-new.svg"));
    vcl::SetGlyph(SpeedButton1, QStringLiteral(":/scripts/script-open.svg"));
    vcl::SetGlyph(SpeedButton2, QStringLiteral(":/scripts/script-save.svg"));

    OpenDialog.Title = "Open Vextrell Script";
    OpenDialog.Filter = kScriptFilter;
    OpenDialog.FilterIndex = kScriptFilterIndex;
    OpenDialog.DefaultExt = "vxs";
    OpenDialog.HideReadOnly = true;
    OpenDialog.FileMustExist = false;
    SaveDialog.Title = "Save Vextrell Script";
    SaveDialog.Filter = kScriptFilter;
    SaveDialog.FilterIndex = kScriptFilterIndex;
    SaveDialog.DefaultExt = "vxs";
    SaveDialog.OverwritePrompt = false;

    FPlacement = new vcl::TFormPlacement(this, vcl::TFormPlacement::TPosition::ScreenCentre);
    FPlacement->SetOuterSize(QSize(359, 271), vcl::TFormPlacement::TSizing::Fixed);

    auto bind = [this](QAbstractButton* button, void (TfrmScript::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, vcl::Guarded([this, handler](bool) { (this->*handler)(); }));
    };
    bind(SpeedButton3, &TfrmScript::SpeedButton3Click);
    bind(SpeedButton1, &TfrmScript::SpeedButton1Click);
    bind(SpeedButton2, &TfrmScript::SpeedButton2Click);
    bind(Button1, &TfrmScript::Button1Click);
    bind(Button2, &TfrmScript::Button2Click);
    bind(Button3, &TfrmScript::Button3Click);
    bind(Button4, &TfrmScript::Button4Click);
    bind(bRun, &TfrmScript::bRunClick);
    bind(Button6, &TfrmScript::Button6Click);
    bind(bHelp, &TfrmScript::bHelpClick);
    // The window has no default button: Enter presses the button that has
    // the focus and no other.
    vcl::UseFormButtons(this);

    // The tool bar's picture buttons also answer to the keys every editor
    // uses for them, wherever the focus is in the window.
    vcl::AddToolKeys({
        {SpeedButton3, QKeySequence(Qt::CTRL | Qt::Key_N), "Empties the script"},
        {SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_O), "Reads a script file into the script"},
        {SpeedButton2, QKeySequence(Qt::CTRL | Qt::Key_S), "Writes the script to a file"},
    });

    // F1 anywhere in the window asks for the window's help context.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, vcl::Guarded([this] {
                HelpRequest(win::HELP_CONTEXT, static_cast<win::DWORD>(property(vcl::kHelpContextProperty).toInt()));
            }));

    mScript->installEventFilter(this);
}

TfrmScript::~TfrmScript() {
    if (frmScript == this) frmScript = nullptr;
}

bool TfrmScript::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mScript && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Enter would put a soft break inside one line; in a script every
        // visible line must be a line of its own.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ShiftModifier) &&
            !mScript->isReadOnly()) {
            QTextCursor cursor = mScript->textCursor();
            cursor.insertBlock();
            mScript->setTextCursor(cursor);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the script ----------------------------------------------------------------------

int TfrmScript::ScriptLineCount() const {
    const QTextDocument* doc = mScript->document();
    return doc->blockCount() - (doc->lastBlock().length() <= 1 ? 1 : 0);
}

std::string TfrmScript::ScriptLine(int index) const {
    if (index < 0 || index >= ScriptLineCount()) return {};
    return Bytes(mScript->document()->findBlockByNumber(index).text());
}

std::vector<std::string> TfrmScript::ScriptLines() const {
    std::vector<std::string> lines;
    const int count = ScriptLineCount();
    lines.reserve(static_cast<std::size_t>(count));
    QTextBlock block = mScript->document()->begin();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) lines.push_back(Bytes(block.text()));
    return lines;
}

void TfrmScript::AppendScriptLine(const std::string& line) {
    QTextCursor end(mScript->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    // A last line typed without a line break stays a line of its own.
    if (end.block().length() > 1) end.insertBlock();
    end.insertText(Local(line));
    end.insertBlock();
    end.endEditBlock();
    mScript->setTextCursor(end);
    mScript->ensureCursorVisible();
}

void TfrmScript::OpenScript(const std::string& fileName) {
    mScript->clear();
    QFile file(Local(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw win::EFileError("Cannot open file \"" + fileName + "\". " + Bytes(file.errorString()),
                              {fileName, "cannot be opened: " + Bytes(file.errorString())});
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw win::EFileError("Cannot read file \"" + fileName + "\". " + Bytes(file.errorString()),
                              {fileName, "cannot be read: " + Bytes(file.errorString())});
    const std::vector<std::string> lines = SplitScriptLines(std::string_view(bytes.constData(), bytes.size()));
    // The edit gets the file's text with its line ends made one kind: a file
    // that ends in a line end shows the empty line after it, as it would in
    // any editor, and that line is not a script line.
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += QLatin1Char('\n');
        text += Local(lines[i]);
    }
    const bool endsInLineEnd = !bytes.isEmpty() && (bytes.back() == '\n' || bytes.back() == '\r');
    if (endsInLineEnd) text += QLatin1Char('\n');
    mScript->setPlainText(text);
}

void TfrmScript::SaveScript(const std::string& fileName) {
    // The edit's text as it stands, CR LF between its lines: a script whose
    // last line ends in a line break ends in CR LF, one typed without does not.
    QStringList lines;
    const QTextDocument* doc = mScript->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines.append(b.text());
    QByteArray bytes;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) bytes += "\r\n";
        bytes += QByteArray::fromStdString(Bytes(lines[i]));
    }
    scripts::WriteBytes(fileName, bytes);
}

void TfrmScript::SetScriptCursor(vcl::TCursor cursor) {
    FScriptCursor = cursor;
    vcl::SetControlCursor(this, cursor);
    // The edit keeps its text cursor of its own unless the window is busy.
    if (cursor == vcl::TCursor::crDefault)
        mScript->viewport()->setCursor(Qt::IBeamCursor);
    else
        vcl::SetControlCursor(mScript->viewport(), cursor);
}

void TfrmScript::HoldBackCommands(bool hold) {
    FCommandsHeldBack = hold;
    for (QPushButton* b : {bRun, Button1, Button2, Button3, Button4}) b->setEnabled(!hold);
}

// ---- handlers -------------------------------------------------------------------------

void TfrmScript::SpeedButton3Click() { mScript->clear(); }

void TfrmScript::SpeedButton1Click() {
    if (!OpenDialog.Execute()) return;
    OpenScript(OpenDialog.FileName);
}

void TfrmScript::SpeedButton2Click() {
    if (!SaveDialog.Execute()) return;
    SaveScript(SaveDialog.FileName);
}

void TfrmScript::AskForCommand(const char* caption, const char* prompt, std::string_view prefix) {
    std::string text;
    if (!vcl::InputQuery(caption, prompt, text, kEntryLimit)) return;
    AppendScriptLine(std::string(prefix) + text);
}

void TfrmScript::Button1Click() { AskForCommand("Load NLM", "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)", kLoadPrefix); }

void TfrmScript::Button2Click() { AskForCommand("Unload NLM", "NLM to be unloaded", kUnloadPrefix); }

void TfrmScript::Button3Click() {
    AskForCommand("Execute NCF", "NCF to be executed (eg. SYS:SYSTEM\\TRUX)", kNcfPrefix);
}

void TfrmScript::Button4Click() {
    const FirstFilterAgain restore(OpenDialog);
    OpenDialog.FilterIndex = kAnyFileFilterIndex;
    if (!OpenDialog.Execute()) return;
    std::string destination;
    if (!vcl::InputQuery("PUT File", "Select destination dir (eg. DATA\\TRUX\\DOZID)", destination, kEntryLimit))
        return;
    AppendScriptLine(PutLine(OpenDialog.FileName, destination));
}

// ---- the run ---------------------------------------------------------------------------

namespace {

// The run's log is the result window's, followed anew for every line as the
// program holds it.
class ResultWindowLog : public scripts::ScriptLog {
public:
    void AddLine(const std::string& line) override { frmResult->AppendLine(line); }
};

} // namespace

void TfrmScript::done(int result) {
    // Qt hides a window as soon as its modal showing ends, but the window
    // must stay on screen until the run is over; the run ends the showing
    // itself when it is done.
    if (FRunning) return;
    QDialog::done(result);
}

void TfrmScript::bRunClick() {
    if (FRunning) return;

    // Running the script also closes the window: the showing ends with the
    // cancel result, but only once the run is over, however it ends.
    class RunScope {
    public:
        explicit RunScope(TfrmScript& form) : FForm(form) {
            FForm.FRunning = true;
            FForm.HoldBackCommands(true);
        }
        ~RunScope() {
            FForm.FRunning = false;
            FForm.HoldBackCommands(false);
            FForm.done(QDialog::Rejected);
        }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        TfrmScript& FForm;
    };
    const RunScope scope(*this);
    // Without the result window there is nowhere to log; nothing is run.
    if (!frmResult) return;
    frmResult->Show();
    ResultWindowLog log;

    frmResult->SetCaption("Vextrell Result : Processing");
    const int serverCount = FScriptServers ? FScriptServers->Count() : 0;
    for (int i = serverCount - 1; i >= 0; --i) {
        // The list belongs to the main window; should it have shrunk while
        // messages ran, the servers that are gone are not worked on.
        if (!FScriptServers || i >= FScriptServers->Count()) continue;
        const std::string server = FScriptServers->Strings(i);
        frmResult->SetCaption("Vextrell Result : Processing " + std::to_string(i) + " to go");
        SetScriptCursor(vcl::TCursor::crHourGlass);
        if (!scripts::AuthenticateForRun(log, server)) continue;
        const int lineCount = ScriptLineCount();
        for (int n = 0; n < lineCount; ++n) {
            if (vcl::Application) vcl::Application->ProcessMessages();
            scripts::RunScriptLine(log, server, ScriptLine(n));
        }
    }
    frmResult->CaretToStart();
    frmResult->SetCaption("Vextrell Result : Done");
    SetScriptCursor(vcl::TCursor::crDefault);
}

void TfrmScript::Button6Click() { reject(); }

void TfrmScript::bHelpClick() { HelpRequest(win::HELP_CONTEXT, help::kScriptWindowTopic); }

bool TfrmScript::FormHelp(win::UINT, win::DWORD, bool& CallHelp) {
    CallHelp = true;
    return true;
}

bool TfrmScript::HelpRequest(win::UINT Command, win::DWORD Data) {
    return vcl::FormHelpRequest(std::bind_front(&TfrmScript::FormHelp, this), Command, Data);
}
