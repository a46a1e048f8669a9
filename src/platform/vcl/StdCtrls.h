#pragma once
// The class library's list box on top of QListWidget: items are byte strings
// with a 32-bit value each, a sorted list keeps case-insensitive alphabetical
// order (QListWidget's own sorting is case-sensitive and does not sort items
// already there), and OnClick fires as the class library's does: when the user
// clicks an item or moves the caret with the keyboard, never when the program
// changes the list. The mouse works as on the list box of the original
// system: only a left press on an item selects; the other buttons (a right
// click opening the list's popup menu) and a press below the last item leave
// the selection and the caret as they are; and a double click anywhere in the
// list is reported, for the handler to act on the item that has the focus.

#include <QAbstractButton>
#include <QKeySequence>
#include <QListWidget>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vcl {

class TStringList;

// A key that works from anywhere in the button's window and does exactly what
// a click on the button does (nothing while it is disabled): for buttons that
// take no focus or carry only a picture. Returns the shortcut, named after the
// button with "Key" appended.
QObject* AddButtonKey(QAbstractButton* button, const QKeySequence& key);

// A tool bar's picture buttons, each with its key (as AddButtonKey) and a
// description that names the key: the tool tips keep the buttons' hints, so a
// screen reader finds the keys in the description.
struct TToolKey {
    QAbstractButton* button;
    QKeySequence key;
    const char* description;
};
void AddToolKeys(std::initializer_list<TToolKey> tools);

// A button's picture from a file, read when the button is first shown (before
// it is first painted) rather than now. The program makes its forms at start
// and shows most of them rarely, and the first SVG picture read loads the SVG
// icon engine and library: that cost waits until a window with such a picture
// is opened. Until then the button has no icon.
void SetGlyph(QAbstractButton* button, const QString& file);

// The buttons of one form as the class library's buttons work: Enter on a
// button that has the focus presses that button (tool-bar buttons too), and
// Enter elsewhere presses the form's default button only where the form
// declares one. Qt's dialogs would instead make the first push button of the
// focus chain the default and pass Enter on a focused tool button to it.
// Call once the form's buttons exist.
void UseFormButtons(QWidget* form);

// Case-insensitive order of the class library's sorted lists (ASCII letters
// fold; other bytes compare by value). Equal texts keep their order of arrival.
bool SortsBefore(const std::string& a, const std::string& b);

class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted) { FSorted = sorted; }

    int Count() const { return count(); }
    // Adds one item (at its sorted place when Sorted, else at the end); returns its index.
    int AddItem(const std::string& text, std::int32_t value = 0);
    // Adds many at once: one sort and one insertion, for long lists.
    void AddItems(const TStringList& items);
    void Delete(int index);
    void Clear() { clear(); }

    std::string Text(int index) const;
    void SetText(int index, const std::string& text); // keeps the item's place
    std::int32_t Value(int index) const;
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const;
    // The caret (the class library's ItemIndex in a multi-selection list).
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);

signals:
    void Click();
    void DblClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QListWidgetItem* makeItem(const std::string& text, std::int32_t value) const;
    bool PressSelects(const QMouseEvent* event) const;
    bool FSorted = false;
    bool FInDoubleClick = false;
    // The press under way selects nothing: its drag and release do nothing either.
    bool FPressIgnored = false;
};

} // namespace vcl
