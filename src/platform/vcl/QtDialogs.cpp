#include "platform/vcl/QtDialogs.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/PrintModule.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/ModalPeer.h"
#include "platform/win/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace vcl {

namespace {

constexpr const char* kResultProperty = "vclModalResult";

using win::Bytes;
using win::Local;

QString TranslateMasks(const QString& masks) {
    QStringList out;
    for (QString mask : masks.split(u';')) {
        mask = mask.trimmed();
        if (mask.isEmpty()) continue;
        out << (mask == QLatin1String("*.*") ? QStringLiteral("*") : mask);
    }
    if (out.isEmpty()) out << QStringLiteral("*");
    out.removeDuplicates();
    return out.join(u' ');
}

// A message box that stands in the middle of the screen once Qt has given it
// its final size (which happens as it is shown).
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        // A restore of the minimised program brings the box back where it was.
        if (property("vclCentred").toBool() && !(Application && Application->Restoring())) CentreOnScreen(this);
    }
};

} // namespace

QStringList TranslateFilter(const std::string& filter) {
    QStringList result;
    if (filter.empty()) return result;
    const QStringList parts = Local(filter).split(u'|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        const QString original = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        const QString masks = TranslateMasks(original);
        if (name.isEmpty() && original.isEmpty()) continue;
        // "Text (*.txt)" already shows its mask; do not show it twice.
        for (const QString& shown : {original, masks, QString(original).replace(u';', u' ')}) {
            const QString suffix = u'(' + shown + u')';
            if (!shown.isEmpty() && name.endsWith(suffix)) {
                name.chop(suffix.size());
                name = name.trimmed();
                break;
            }
        }
        result << (name.isEmpty() ? masks : name + QStringLiteral(" (") + masks + u')');
    }
    return result;
}

int FilterIndexOf(const QStringList& filters, const QString& selected) {
    const qsizetype i = filters.indexOf(selected);
    return i < 0 ? 1 : static_cast<int>(i) + 1;
}

int ClampFilterIndex(int filterIndex, int filterCount) {
    if (filterCount <= 0) return 1;
    return filterIndex >= 1 && filterIndex <= filterCount ? filterIndex : 1;
}

std::vector<MessageButton> MessageButtons(const std::vector<TMsgDlgBtn>& asked) {
    auto has = [&](TMsgDlgBtn b) { return std::find(asked.begin(), asked.end(), b) != asked.end(); };
    std::vector<MessageButton> buttons;
    const struct {
        TMsgDlgBtn button;
        const char* text;
        TModalResult result;
    } order[] = {
        {TMsgDlgBtn::mbYes, "&Yes", TModalResult::mrYes},
        {TMsgDlgBtn::mbNo, "&No", TModalResult::mrNo},
        {TMsgDlgBtn::mbOK, "OK", TModalResult::mrOk},
        {TMsgDlgBtn::mbCancel, "Cancel", TModalResult::mrCancel},
    };
    const bool none = asked.empty();
    for (const auto& b : order)
        if (has(b.button) || (none && b.button == TMsgDlgBtn::mbOK))
            buttons.push_back(MessageButton{b.button, QString::fromLatin1(b.text), b.result});

    auto present = [&](TMsgDlgBtn b) {
        for (const MessageButton& m : buttons)
            if (m.button == b) return true;
        return false;
    };
    auto mark = [&](TMsgDlgBtn b, bool MessageButton::*flag) {
        for (MessageButton& m : buttons)
            if (m.button == b) m.*flag = true;
    };
    if (present(TMsgDlgBtn::mbOK))
        mark(TMsgDlgBtn::mbOK, &MessageButton::isDefault);
    else if (present(TMsgDlgBtn::mbYes))
        mark(TMsgDlgBtn::mbYes, &MessageButton::isDefault);
    if (present(TMsgDlgBtn::mbCancel))
        mark(TMsgDlgBtn::mbCancel, &MessageButton::isEscape);
    else if (present(TMsgDlgBtn::mbNo))
        mark(TMsgDlgBtn::mbNo, &MessageButton::isEscape);
    else
        mark(TMsgDlgBtn::mbOK, &MessageButton::isEscape);
    return buttons;
}

QMessageBox::Icon MessageIcon(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString MessageBoxText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            const char pair = c == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == pair) ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return Local(out);
}

QRect CentredClientRect(const QSize& client, const QMargins& frame, const QRect& area) {
    const QSize outer = client.grownBy(frame);
    const QPoint outerTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    return QRect(outerTopLeft + QPoint(frame.left(), frame.top()), client);
}

QPoint ClearOfFoundText(const QRect& box, const QRect& found, const QRect& workArea) {
    if (!box.intersects(found)) return box.topLeft();
    const int above = found.top() - box.height();
    const int below = found.top() + found.height();
    const int areaEnd = workArea.top() + workArea.height();
    int y;
    if (above >= workArea.top())
        y = above;
    else if (below + box.height() <= areaEnd)
        y = below;
    else if (found.top() - workArea.top() >= areaEnd - below)
        y = workArea.top();
    else
        y = areaEnd - box.height();
    const int x = std::max(workArea.left(), std::min(box.left(), workArea.left() + workArea.width() - box.width()));
    return {x, y};
}

namespace {

constexpr const char* kCentreWatchName = "vclCentreOnceFramed";

// The frame around a top-level window as Qt knows it: none until the window
// manager has framed the window (on X11, once it is mapped).
QMargins FrameOf(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                    outer.bottom() - client.bottom());
}

// The frame a window not yet framed will get: the one the window manager
// gave another of the program's windows, since it frames them alike.
QMargins ExpectedFrame(const QWidget* window) {
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowType() == Qt::Popup ||
            other->windowType() == Qt::ToolTip)
            continue;
        const QMargins frame = FrameOf(other);
        if (!frame.isNull()) return frame;
    }
    return {};
}

void PlaceCentred(QWidget* window, const QMargins& frame) {
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The client's place, not the frame's: it is the one place that can be
    // set before the frame exists.
    window->setGeometry(CentredClientRect(window->size(), frame, screen->availableGeometry()));
}

// Centres a window once more when the frame it got is not the one it was
// centred with, then goes away; also when the window is hidden first.
class CentreOnceFramed : public QObject {
public:
    CentreOnceFramed(QWidget* window, const QMargins& assumed) : QObject(window), FWindow(window), FAssumed(assumed) {
        setObjectName(kCentreWatchName);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FWindow) return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate: {
            const QMargins frame = FrameOf(FWindow);
            // An active window that still has no frame gets none.
            if (frame.isNull() && event->type() != QEvent::WindowActivate) break;
            Done();
            if (frame != FAssumed) PlaceCentred(FWindow, frame);
            break;
        }
        case QEvent::Hide:
            Done();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Done() {
        FWindow->removeEventFilter(this);
        setObjectName(QString());
        deleteLater();
    }
    QWidget* FWindow;
    QMargins FAssumed;
};

} // namespace

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    if (QObject* earlier = window->findChild<QObject*>(kCentreWatchName, Qt::FindDirectChildrenOnly)) delete earlier;
    QMargins frame = FrameOf(window);
    const bool framed = !frame.isNull();
    if (!framed) frame = ExpectedFrame(window);
    PlaceCentred(window, frame);
    if (!framed) new CentreOnceFramed(window, frame);
}

MessageBoxRequest ExceptionRequest(const std::string& message) {
    MessageBoxRequest request;
    request.type = TMsgDlgType::mtError;
    request.caption = Application ? Application->Title() : Bytes(QGuiApplication::applicationDisplayName());
    request.text = message;
    request.buttons = {TMsgDlgBtn::mbOK};
    return request;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request) {
    auto box = std::make_unique<CentredMessageBox>();
    box->setWindowTitle(Local(request.caption));
    box->setIcon(MessageIcon(request.type));
    // Server names and messages are text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(MessageBoxText(request.text));
    box->setProperty("vclCentred", request.centredOnScreen);
    box->setProperty("vclHelpContext", request.helpContext);
    for (const MessageButton& b : MessageButtons(request.buttons)) {
        QPushButton* button = box->addButton(b.text, b.result == TModalResult::mrCancel || b.result == TModalResult::mrNo
                                                         ? QMessageBox::RejectRole
                                                         : QMessageBox::AcceptRole);
        button->setProperty(kResultProperty, static_cast<int>(b.result));
        button->setAccessibleName(QString(b.text).remove(u'&'));
        if (b.isDefault) box->setDefaultButton(button);
        if (b.isEscape) box->setEscapeButton(button);
    }
    SettleSizeBeforeShowing(*box);
    return box;
}

TModalResult MessageBoxResult(const QMessageBox& box) {
    const QAbstractButton* pressed = box.clickedButton();
    if (!pressed) pressed = box.escapeButton();
    if (!pressed) return TModalResult::mrCancel;
    return static_cast<TModalResult>(pressed->property(kResultProperty).toInt());
}

// ---- the text-entry box ---------------------------------------------------------------

InputBox::InputBox(const InputQueryRequest& request) {
    setWindowTitle(Local(request.caption));
    FPrompt = new QLabel(Local(request.prompt), this);
    FPrompt->setTextFormat(Qt::PlainText);
    FEdit = new QLineEdit(this);
    FEdit->setMaxLength(request.maxLength > 0 ? request.maxLength : 32767);
    FEdit->setText(Local(request.initial));
    FEdit->selectAll();
    FPrompt->setBuddy(FEdit);
    // The prompt names the field as it stands: read through the buddy label,
    // an "&" in it would be taken for a mnemonic and dropped.
    FEdit->setAccessibleName(FPrompt->text());
    FOk = new QPushButton(QStringLiteral("OK"), this);
    FCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FOk->setAccessibleName(QStringLiteral("OK"));
    FCancel->setAccessibleName(QStringLiteral("Cancel"));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on a focused Cancel cancels; from the field it is OK's.
    UseFormButtons(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPrompt);
    layout->addWidget(FEdit);
    layout->addLayout(buttons);
    setMinimumWidth(280);
    FEdit->setFocus();
    SettleSizeBeforeShowing(*this);
}

void InputBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore of the minimised program brings the box back where it was.
    if (!(Application && Application->Restoring())) CentreOnScreen(this);
}

// ---- file and print dialogs ----------------------------------------------------------

namespace {

// The file dialog with the default extension of the original system's common
// dialog (DialogFileName). Qt's own default suffix goes on every typed name
// without a dot, also when that name is an existing file, and then names a
// file that is not there.
class ExtensionFileDialog : public QFileDialog {
public:
    ExtensionFileDialog(const QString& title, FileDialogRequest::Kind kind, std::string ext)
        : QFileDialog(nullptr, title), FKind(kind), FExt(std::move(ext)) {}

    // The file accepted, or empty when Qt's own choice stands.
    const QString& Chosen() const { return FChosen; }

    void accept() override {
        FChosen.clear();
        const QStringList files = selectedFiles();
        if (files.size() != 1) {
            QFileDialog::accept();
            return;
        }
        // Typed when the name field holds what the user typed last; a name
        // the list put there (a click, the keys, a completion), or an empty
        // field beside a selected file, is a pick. Without the field (another
        // Qt), every name counts as typed.
        const bool typed = !FName || (!FName->text().isEmpty() && FName->text() == FTyped);
        const QFileInfo file(Local(DialogFileName(Bytes(files.front()), FExt, FKind, !typed)));
        // The name as chosen stands, or names a folder to go into, or a file
        // that must exist and does not: Qt's own answer is the right one.
        if (file.absoluteFilePath() == QFileInfo(files.front()).absoluteFilePath() || file.isDir() ||
            (fileMode() == QFileDialog::ExistingFile && !file.exists())) {
            QFileDialog::accept();
            return;
        }
        if (acceptMode() == QFileDialog::AcceptSave && !testOption(QFileDialog::DontConfirmOverwrite) &&
            file.exists() &&
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(file.fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        FChosen = file.absoluteFilePath();
        QDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (FName) return;
        FName = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (FName) connect(FName, &QLineEdit::textEdited, this, [this](const QString& text) { FTyped = text; });
    }

private:
    FileDialogRequest::Kind FKind;
    std::string FExt;
    QPointer<QLineEdit> FName;
    QString FTyped;
    QString FChosen;
};

} // namespace

QString ChosenFile(const QFileDialog& dialog) {
    if (const auto* own = dynamic_cast<const ExtensionFileDialog*>(&dialog); own && !own->Chosen().isEmpty())
        return own->Chosen();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

std::unique_ptr<QFileDialog> BuildFileDialog(const FileDialogRequest& request) {
    auto dialog = std::make_unique<ExtensionFileDialog>(Local(request.title), request.kind, request.defaultExt);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = TranslateFilter(request.filter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(filters[ClampFilterIndex(request.filterIndex, static_cast<int>(filters.size())) - 1]);
    }
    if (request.kind == FileDialogRequest::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    dialog->setSizeGripEnabled(request.resizable);
    if (!request.fileName.empty()) {
        const QFileInfo info(Local(request.fileName));
        if (request.fileName.find('/') != std::string::npos) dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }
    return dialog;
}

// ---- the find dialog ----------------------------------------------------------------

FindDialog::FindDialog() {
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    FEdit = new QLineEdit(this);
    label->setBuddy(FEdit);
    FFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
    FCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FEdit->setAccessibleName(QStringLiteral("Find what"));
    FFindNext->setAccessibleName(QStringLiteral("Find Next"));
    FCancel->setAccessibleName(QStringLiteral("Cancel"));
    FFindNext->setDefault(true);
    FFindNext->setEnabled(false);
    connect(FEdit, &QLineEdit::textChanged, this, [this](const QString& text) { FFindNext->setEnabled(!text.isEmpty()); });
    connect(FFindNext, &QPushButton::clicked, this, [this] {
        if (FOnFind && !FEdit->text().isEmpty()) FOnFind(Bytes(FEdit->text()));
    });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FEdit, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FFindNext);
    buttons->addWidget(FCancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addLayout(buttons);
    setMinimumWidth(340);
    // Shown modeless, and made again whenever it moves to another window.
    SettleSizeBeforeShowing(*this);
}

void FindDialog::KeepClearOf(const QRect& found) {
    FClearOf = found;
    PlaceClearOfFound();
}

void FindDialog::PlaceClearOfFound() {
    if (!FClearOf || !isVisible()) return;
    QMargins frame = FrameOf(this);
    const bool framed = !frame.isNull();
    if (!framed) frame = ExpectedFrame(this);
    // Until the window manager has framed it, the size Qt has for the dialog
    // may be a placeholder; the one its layout gives is the one it gets.
    const QSize client = framed ? size() : size().expandedTo(sizeHint()).expandedTo(minimumSize());
    const QRect outer = QRect(geometry().topLeft(), client).marginsAdded(frame);
    const QRect found = *FClearOf;
    if (framed) FClearOf.reset();
    const QScreen* at = QGuiApplication::screenAt(found.center());
    if (!at) at = screen();
    if (!at) return;
    const QPoint place = ClearOfFoundText(outer, found, at->availableGeometry());
    // The client's place, which can be set whether or not the frame exists.
    if (place != outer.topLeft()) move(place + QPoint(frame.left(), frame.top()) - (geometry().topLeft() - pos()));
}

bool FindDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (FClearOf) PlaceClearOfFound();
        break;
    case QEvent::Hide:
        FClearOf.reset();
        break;
    default:
        break;
    }
    return handled;
}

void FindDialog::done(int result) {
    const bool wasActive = isActiveWindow();
    QDialog::done(result);
    // Closed by the user (Esc, Cancel, the close box): the window it searched
    // takes the focus back. A window manager may give it to no window at all,
    // and the keys the user types next would go nowhere.
    QWidget* owner = parentWidget();
    if (wasActive && owner && owner->isVisible() && !owner->isMinimized()) owner->activateWindow();
}

void FindDialog::SetRequest(const FindRequest& request) {
    FOnFind = request.onFind;
    FEdit->setText(Local(request.findText));
    FEdit->selectAll();
}

// ---- the backend --------------------------------------------------------------------

QtDialogBackend::~QtDialogBackend() { Shutdown(); }

void QtDialogBackend::Shutdown() { delete FFind.data(); }

TModalResult QtDialogBackend::MessageBox(const MessageBoxRequest& request) {
    std::unique_ptr<QMessageBox> box = BuildMessageBox(request);
    // A terminating program opens no box (ShowModal): nobody need be there to
    // answer it. What it would have said goes to standard error instead.
    if (Application && Application->Terminated())
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    ShowModal(*box);
    return MessageBoxResult(*box);
}

std::optional<std::string> QtDialogBackend::InputQuery(const InputQueryRequest& request) {
    InputBox box(request);
    if (ShowModal(box) != QDialog::Accepted) return std::nullopt;
    return Bytes(box.Edit()->text());
}

std::optional<FileDialogAnswer> QtDialogBackend::FileDialog(const FileDialogRequest& request) {
    std::unique_ptr<QFileDialog> dialog = BuildFileDialog(request);
    if (ShowModal(*dialog) != QDialog::Accepted) return std::nullopt;
    const QString file = ChosenFile(*dialog);
    if (file.isEmpty()) return std::nullopt;
    FileDialogAnswer answer;
    answer.fileName = Bytes(file);
    answer.filterIndex = FilterIndexOf(dialog->nameFilters(), dialog->selectedNameFilter());
    return answer;
}

bool QtDialogBackend::PrintDialog(const PrintRequest& request) {
    std::unique_ptr<QDialog> dialog = ProgramPrinter().NewPrintDialog(request);
    return ShowModal(*dialog) == QDialog::Accepted;
}

void QtDialogBackend::ShowFind(const FindRequest& request) {
    if (!FFind) FFind = new FindDialog;
    // The find box belongs to the window it searches (the result window): it
    // stays above it, and is as free of a running script's modal window as
    // that window is.
    QWidget* owner = QApplication::activeWindow();
    if (owner == FFind) owner = FFind->parentWidget();
    if (owner != FFind->parentWidget()) FFind->setParent(owner, FFind->windowFlags() | Qt::Dialog);
    FFind->SetRequest(request);
    FFind->show();
    FFind->raise();
    FFind->activateWindow();
    FFind->Edit()->setFocus();
}

void QtDialogBackend::CloseFind() {
    if (FFind) FFind->hide();
}

void QtDialogBackend::KeepFindClearOf(const QRect& area) {
    if (FFind && FFind->isVisible() && !area.isEmpty()) FFind->KeepClearOf(area);
}

void QtDialogBackend::ShowException(const std::string& message) { MessageBox(ExceptionRequest(message)); }

QtDialogBackend& QtDialogs() {
    static QtDialogBackend backend;
    return backend;
}

void ShutdownQtDialogs() { QtDialogs().Shutdown(); }

} // namespace vcl
