// The script window's tool bar and the result window's speed buttons from the
// keyboard: each key runs its button's command (the dialogs it brings up are
// recorded by the scripted double) wherever the focus is in the window, the
// edits never take the key as text, and the keys are named for a screen
// reader and in help topic 13.

#include "ScriptsFixture.h"

#include "platform/win/WinHelp.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"
#include "support/Printers.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QToolButton>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Kind = vcl::ScriptedDialogs::Kind;

void Press(QWidget* target, const QKeySequence& key) {
    const QKeyCombination k = key[0];
    QTest::keyClick(target, k.key(), k.keyboardModifiers());
}

QString Description(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Description) : QString();
}

std::string HelpTopic13() {
    std::string error;
    const auto help = win::ParseHelpFile(vtest::readFile(VEXTRELL_SOURCE_HELP), &error);
    EXPECT_TRUE(help) << error;
    if (!help || !help->topics.count(13)) return {};
    return win::FormatHelpText(help->topics.at(13).text);
}

// ---- the script window ---------------------------------------------------------------

// What a key does to the script and which dialog it brings up. `answer` is
// the file the user picks in that dialog (relative to the test's folder),
// nullopt for Cancel; no dialog is answered when `dialog` is empty.
struct ScriptKeyCase {
    const char* name;
    QKeySequence key;
    std::optional<vcl::FileDialogRequest::Kind> dialog;
    const char* dialogTitle;
    std::optional<std::string> answer;
    Lines after;             // the script's lines after the key
    const char* savedBytes;  // what the file holds afterwards; nullptr: not written
};

void PrintTo(const ScriptKeyCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("key", c.key)("dialog", c.dialog)("dialogTitle", c.dialogTitle)
        ("answer", c.answer)("after", c.after)("savedBytes", c.savedBytes);
}

const char* const kScript = "LOAD*SYS:SYSTEM\\TRUX\nNCF*SYS:SYSTEM\\TRUXON\n";
const Lines kScriptLines = {"LOAD*SYS:SYSTEM\\TRUX", "NCF*SYS:SYSTEM\\TRUXON"};
const char* const kFileOnDisk = "UNLOAD*DOZID\r\nPUT*\"/home/a b.txt\" SYS\\DATA\r\n";

class ScriptWindowKeys : public vtest::DialogFixture, public ::testing::WithParamInterface<ScriptKeyCase> {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        form = std::make_unique<TfrmScript>();
        frmScript = form.get();
        showAndWait(form.get());
        activate(form.get());
    }
    void TearDown() override {
        form.reset();
        DialogFixture::TearDown();
    }
    std::unique_ptr<TfrmScript> form;
};

TEST_P(ScriptWindowKeys, RunTheToolBarsCommandWhereverTheFocusIs) {
    const ScriptKeyCase& c = GetParam();
    for (QWidget* focus : std::vector<QWidget*>{form->mScript, form->Button1, form->SpeedButton1}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        dialogs.Clear();
        form->mScript->setPlainText(QString::fromLatin1(kScript));
        vtest::writeFile(path("script.vxs"), kFileOnDisk);
        focus->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        if (c.dialog) dialogs.QueueFile(c.answer ? std::optional<std::string>(path(*c.answer)) : std::nullopt);

        Press(focus, c.key);

        if (c.dialog) {
            ASSERT_EQ(dialogs.Order(), std::vector<Kind>{Kind::FileDialog});
            const vcl::FileDialogRequest& asked = dialogs.FileDialogs().at(0);
            EXPECT_EQ(asked.title, c.dialogTitle);
            EXPECT_EQ(asked.kind, *c.dialog);
        } else {
            EXPECT_TRUE(dialogs.Order().empty());
        }
        EXPECT_EQ(form->ScriptLines(), c.after);
        EXPECT_EQ(vtest::readFile(path("script.vxs")), c.savedBytes ? c.savedBytes : kFileOnDisk);
        EXPECT_TRUE(form->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ScriptWindowKeys,
    ::testing::Values(
        ScriptKeyCase{"CtrlNEmptiesTheScript", QKeySequence(Qt::CTRL | Qt::Key_N), std::nullopt, "", std::nullopt,
                      {}, nullptr},
        ScriptKeyCase{"CtrlOOpensAScript", QKeySequence(Qt::CTRL | Qt::Key_O), vcl::FileDialogRequest::Kind::Open,
                      "Open Vextrell Script", "script.vxs", {"UNLOAD*DOZID", "PUT*\"/home/a b.txt\" SYS\\DATA"},
                      nullptr},
        ScriptKeyCase{"CtrlOCancelledKeepsTheScript", QKeySequence(Qt::CTRL | Qt::Key_O), vcl::FileDialogRequest::Kind::Open,
                      "Open Vextrell Script", std::nullopt, kScriptLines, nullptr},
        ScriptKeyCase{"CtrlSSavesTheScript", QKeySequence(Qt::CTRL | Qt::Key_S), vcl::FileDialogRequest::Kind::Save,
                      "Save Vextrell Script", "script.vxs", kScriptLines,
                      "LOAD*SYS:SYSTEM\\TRUX\r\nNCF*SYS:SYSTEM\\TRUXON\r\n"}),
    [](const ::testing::TestParamInfo<ScriptKeyCase>& info) { return std::string(info.param.name); });

// ---- the result window ---------------------------------------------------------------

const Lines kLog = {"10:00:01 FS2 --- Executed SYS:SYSTEM\\TRUX", "10:00:02 FS2 --- Failed Unload DOZID",
                    "10:00:03 FS1 --- Failed NCF SYS:SYSTEM\\TRUXON"};

class ResultWindowKeys : public vtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        form = std::make_unique<TfrmResult>();
        frmResult = form.get();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        activate(form.get());
        for (const std::string& l : kLog) form->AppendLine(l);
        form->CaretToStart();
        form->reResult->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), form->reResult);
    }
    void TearDown() override {
        form.reset();
        DialogFixture::TearDown();
    }
    int positionOf(const std::string& text, int from = 0) const {
        return static_cast<int>(form->reResult->document()->toRawText().indexOf(QString::fromStdString(text), from));
    }
    int selectionStart() const { return form->reResult->textCursor().selectionStart(); }
    bool hasSelection() const { return form->reResult->textCursor().hasSelection(); }

    std::unique_ptr<TfrmResult> form;
};

TEST_F(ResultWindowKeys, EachKeyRunsItsSpeedButtonsCommandFromTheLog) {
    struct Case {
        const char* name;
        QKeySequence key;
        Kind dialog;
    };
    const Case cases[] = {
        {"Ctrl+S", QKeySequence(Qt::CTRL | Qt::Key_S), Kind::FileDialog},
        {"Ctrl+P", QKeySequence(Qt::CTRL | Qt::Key_P), Kind::PrintDialog},
        {"Ctrl+F", QKeySequence(Qt::CTRL | Qt::Key_F), Kind::ShowFind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Clear();
        if (c.dialog == Kind::FileDialog) dialogs.QueueFile(path("run.log"));
        if (c.dialog == Kind::PrintDialog) dialogs.QueuePrint(false);
        Press(form->reResult, c.key);
        EXPECT_EQ(dialogs.Order(), std::vector<Kind>{c.dialog});
        // The key is no text typed into the log.
        EXPECT_EQ(form->LogLines(), kLog);
        dialogs.CancelFind();
    }
    // What Ctrl+S saved is the log, through the window's own save dialog.
    EXPECT_EQ(vtest::readFile(path("run.log")), kLog[0] + "\r\n" + kLog[1] + "\r\n" + kLog[2] + "\r\n");
}

TEST_F(ResultWindowKeys, F3FindsTheNextMatchOfTheLastSearchAndAsksForTextBeforeTheFirst) {
    // Before anything was searched for, F3 opens the find dialog as Search does.
    Press(form->reResult, QKeySequence(Qt::Key_F3));
    ASSERT_EQ(dialogs.Order(), std::vector<Kind>{Kind::ShowFind});
    EXPECT_FALSE(hasSelection());

    ASSERT_TRUE(dialogs.PressFindNext("failed"));
    const int first = positionOf("Failed"), second = positionOf("Failed", first + 1);
    ASSERT_GT(second, first);
    EXPECT_EQ(selectionStart(), first);
    dialogs.CancelFind(); // the dialog closed: F3 goes on with its text all the same

    Press(form->reResult, QKeySequence(Qt::Key_F3));
    EXPECT_EQ(selectionStart(), second);
    EXPECT_EQ(form->reResult->textCursor().selectedText().toStdString(), "Failed");
    // After the last match F3 changes nothing and asks for nothing.
    Press(form->reResult, QKeySequence(Qt::Key_F3));
    EXPECT_EQ(selectionStart(), second);
    EXPECT_EQ(dialogs.Order(), std::vector<Kind>{Kind::ShowFind});
    EXPECT_EQ(form->LogLines(), kLog);
}

// ---- the keys, named ------------------------------------------------------------------

// Every key of the two windows: the button it works shows its hint alone as
// tool tip, a screen reader reads the key in the button's description, and
// topic 13 names it.
TEST(ScriptKeysNamed, InTheDescriptionsAndInTopic13) {
    TfrmScript script;
    TfrmResult result;
    const std::string topic = HelpTopic13();
    ASSERT_FALSE(topic.empty());
    int keys = 0;
    for (QWidget* window : std::vector<QWidget*>{&script, &result}) {
        for (QShortcut* s : window->findChildren<QShortcut*>()) {
            const std::string key = s->key().toString(QKeySequence::NativeText).toStdString();
            if (key == "F1") continue; // the window's help, not a button's
            SCOPED_TRACE(key);
            ++keys;
            EXPECT_NE(topic.find(key), std::string::npos) << "topic 13 does not name " << key;
            QString buttonName = s->objectName();
            ASSERT_TRUE(buttonName.endsWith("Key")) << buttonName.toStdString();
            buttonName.chop(3);
            // F3 belongs to Search, the button that asks for the text.
            QToolButton* button = buttonName == "FindNext" ? result.SpeedButton3
                                                           : window->findChild<QToolButton*>(buttonName);
            ASSERT_NE(button, nullptr) << buttonName.toStdString();
            EXPECT_NE(Description(button).toStdString().find(key), std::string::npos)
                << Description(button).toStdString();
            EXPECT_EQ(button->toolTip(), button->accessibleName());
        }
    }
    EXPECT_EQ(keys, 7);
}

} // namespace
