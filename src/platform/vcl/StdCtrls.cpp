#include "platform/vcl/StdCtrls.h"

#include "platform/vcl/StringList.h"
#include "platform/win/Text.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <numeric>
#include <utility>

namespace vcl {
namespace {

constexpr int kBytesRole = Qt::UserRole;
constexpr int kValueRole = Qt::UserRole + 1;

unsigned char fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

} // namespace

QObject* AddButtonKey(QAbstractButton* button, const QKeySequence& key) {
    auto* shortcut = new QShortcut(key, button->window());
    shortcut->setObjectName(button->objectName() + QStringLiteral("Key"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] { button->click(); });
    return shortcut;
}

void AddToolKeys(std::initializer_list<TToolKey> tools) {
    for (const TToolKey& tool : tools) {
        AddButtonKey(tool.button, tool.key);
        tool.button->setAccessibleDescription(QStringLiteral("%1 (%2)").arg(
            QString::fromLatin1(tool.description), tool.key.toString(QKeySequence::NativeText)));
    }
}

namespace {

// A button's children are shown, and sent their show events, before the
// window they are in gets its own; whatever the window does in its show
// (a form that repaints itself at once) finds the picture there.
class GlyphOnFirstShow : public QObject {
public:
    GlyphOnFirstShow(QAbstractButton* button, QString file) : QObject(button), FFile(std::move(file)) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            static_cast<QAbstractButton*>(watched)->setIcon(QIcon(FFile));
            deleteLater();
        }
        return false;
    }

private:
    QString FFile;
};

} // namespace

void SetGlyph(QAbstractButton* button, const QString& file) { new GlyphOnFirstShow(button, file); }

namespace {

// Enter on a focused button presses it, and goes no further. And, as the
// platform draws it, the focused push button wears the default frame while it
// has the focus; the form's declared default wears it again afterwards.
class ButtonEnter : public QObject {
public:
    explicit ButtonEnter(QWidget* form) : QObject(form) {
        for (QPushButton* push : form->findChildren<QPushButton*>())
            if (push->isDefault()) FDeclared = push;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            auto* push = qobject_cast<QPushButton*>(watched);
            if (!push || push == FDeclared) return false;
            const bool in = event->type() == QEvent::FocusIn;
            if (FDeclared) FDeclared->setDefault(!in);
            push->setDefault(in);
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled()) button->click();
        return true;
    }

private:
    QPointer<QPushButton> FDeclared;
};

} // namespace

void UseFormButtons(QWidget* form) {
    auto* enter = new ButtonEnter(form);
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        // Keeps a declared default; only stops focus from making others one.
        if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
        button->installEventFilter(enter);
    }
}

bool SortsBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {}

QListWidgetItem* TListBox::makeItem(const std::string& text, std::int32_t value) const {
    auto* item = new QListWidgetItem(win::Local(text));
    item->setData(kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    item->setData(kValueRole, value);
    return item;
}

int TListBox::AddItem(const std::string& text, std::int32_t value) {
    int at = count();
    if (FSorted) {
        // After the last item that does not sort after the new one.
        int lo = 0, hi = count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (SortsBefore(text, Text(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        at = lo;
    }
    insertItem(at, makeItem(text, value));
    return at;
}

void TListBox::AddItems(const TStringList& items) {
    std::vector<int> order(static_cast<std::size_t>(items.Count()));
    std::iota(order.begin(), order.end(), 0);
    if (FSorted && count() == 0)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return SortsBefore(items.Strings(a), items.Strings(b)); });
    else if (FSorted) {
        for (int i : order) AddItem(items.Strings(i), items.Objects(i));
        return;
    }
    setUpdatesEnabled(false);
    for (int i : order) addItem(makeItem(items.Strings(i), items.Objects(i)));
    setUpdatesEnabled(true);
}

void TListBox::Delete(int index) { delete takeItem(index); }

std::string TListBox::Text(int index) const {
    const QByteArray bytes = item(index)->data(kBytesRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TListBox::SetText(int index, const std::string& text) {
    QListWidgetItem* it = item(index);
    it->setText(win::Local(text));
    it->setData(kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::int32_t TListBox::Value(int index) const { return item(index)->data(kValueRole).toInt(); }

bool TListBox::Selected(int index) const { return item(index)->isSelected(); }

void TListBox::SetSelected(int index, bool selected) { item(index)->setSelected(selected); }

int TListBox::SelCount() const { return static_cast<int>(selectedItems().size()); }

void TListBox::SetItemIndex(int index) {
    setCurrentRow(index, QItemSelectionModel::NoUpdate);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        if (count() > 0 && (currentRow() != before || event->key() == Qt::Key_Space)) emit Click();
        break;
    default:
        break;
    }
}

bool TListBox::PressSelects(const QMouseEvent* event) const {
    return event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) != nullptr;
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    // Qt's list would select the item under a right click (so that the popup
    // menu's Disconnect acted on it alone) and clear the selection on a press
    // below the items.
    FPressIgnored = !PressSelects(event);
    // A press begins a new click: a double click whose handler opened a modal
    // box (the connection report) never got its release, which the box took.
    FInDoubleClick = false;
    if (FPressIgnored) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
    // No rubber band from a press that selected nothing.
    if (FPressIgnored && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool ignored = FPressIgnored;
    FPressIgnored = false;
    // The release that ends a double click is no new click.
    const bool endsDoubleClick = FInDoubleClick;
    FInDoubleClick = false;
    if (ignored) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    if (!endsDoubleClick && event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) emit Click();
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        FPressIgnored = true;
        event->accept();
        return;
    }
    FInDoubleClick = true;
    if (PressSelects(event))
        QListWidget::mouseDoubleClickEvent(event);
    else
        FPressIgnored = true;
    emit DblClick();
}

} // namespace vcl
