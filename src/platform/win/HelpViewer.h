#pragma once
// The Qt help viewer behind WinHelp: a window with the help file's sections on
// the left and the chosen one on the right, and a small frameless popup for
// the notes that F1 on a menu item asks for. The popup closes on a click or a
// key, as a help popup does. A cross reference is a link that reads as the
// title of its topic: in the window it shows that topic, in the popup it
// opens the window there.

#include "platform/win/WinHelp.h"

#include <QPointer>

#include <string>
#include <vector>

class QWidget;

namespace win {

class HelpWindow;
class HelpPopup;

class QtHelpViewer : public HelpViewer {
public:
    QtHelpViewer();
    ~QtHelpViewer() override;
    QtHelpViewer(const QtHelpViewer&) = delete;
    QtHelpViewer& operator=(const QtHelpViewer&) = delete;

    void ShowTopic(const std::string& file, const HelpTopic& topic) override;
    void ShowPopup(const std::string& file, const HelpTopic& topic, int x, int y) override;
    void ShowMissing(const std::string& file, const std::string& what) override;
    void Quit() override;

    // What the viewer shows, for tests: the window and the popup (nullptr until
    // first used), and the title and laid-out text of the section on display
    // (cross references read as the titles they show).
    QWidget* Window() const;
    QWidget* Popup() const;
    std::string ShownTitle() const;
    std::string ShownText() const;
    // The section titles listed in the window, top to bottom.
    std::vector<std::string> ListedTitles() const;

private:
    HelpWindow* EnsureWindow();
    QPointer<HelpWindow> FWindow;
    QPointer<HelpPopup> FPopup;
    std::string FPopupFile; // the file the popup's topic was read from
};

} // namespace win
