// The pictures on the buttons of the script window's tool bar and the result
// window's panel: each button carries its own picture from its very first
// paint on, when its window is first shown (the result window repaints itself
// inside that show), and keeps it when the window is shown again.

#include "ScriptsFixture.h"

#include "scripts/resultform.h"
#include "scripts/scriptform.h"

#include <QIcon>
#include <QImage>
#include <QPaintEvent>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// What a button carried when it was first painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QToolButton* button) : QObject(button), FButton(button) { button->installEventFilter(this); }
    bool painted = false;
    QImage picture; // null when the button had no icon then

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FButton && event->type() == QEvent::Paint && !painted) {
            painted = true;
            if (!FButton->icon().isNull()) picture = FButton->icon().pixmap(FButton->iconSize()).toImage();
        }
        return false;
    }

private:
    QToolButton* FButton;
};

QImage Picture(const char* file, QSize size) { return QIcon(QString::fromLatin1(file)).pixmap(size).toImage(); }

class Glyphs : public vtest::DialogFixture {};

TEST_F(Glyphs, EachButtonWearsItsPictureFromItsFirstPaintOn) {
    struct Button {
        const char* name;
        const char* file;
    };
    struct Window {
        const char* title;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<void(QWidget*)> show;
        std::vector<Button> buttons;
    };
    const std::vector<Window> windows = {
        {"script window", [] { return std::make_unique<TfrmScript>(); }, [](QWidget* w) { w->show(); },
         {{"SpeedButton3", ":/scripts/script-new.svg"},
          {"SpeedButton1", ":/scripts/script-open.svg"},
          {"SpeedButton2", ":/scripts/script-save.svg"}}},
        {"result window", [] { return std::make_unique<TfrmResult>(); },
         [](QWidget* w) { static_cast<TfrmResult*>(w)->Show(); },
         {{"SpeedButton1", ":/scripts/result-save.svg"},
          {"SpeedButton2", ":/scripts/result-print.svg"},
          {"SpeedButton3", ":/scripts/result-search.svg"}}},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.title);
        const std::unique_ptr<QWidget> form = window.make();
        std::map<const char*, FirstPaint*> first;
        for (const Button& b : window.buttons) {
            auto* button = form->findChild<QToolButton*>(QString::fromLatin1(b.name));
            ASSERT_NE(button, nullptr) << b.name;
            first[b.name] = new FirstPaint(button);
        }
        window.show(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        for (const Button& b : window.buttons) {
            SCOPED_TRACE(b.name);
            auto* button = form->findChild<QToolButton*>(QString::fromLatin1(b.name));
            ASSERT_TRUE(QTest::qWaitFor([&] { return first[b.name]->painted; })) << "never painted";
            ASSERT_FALSE(first[b.name]->picture.isNull()) << "painted without its picture";
            EXPECT_EQ(first[b.name]->picture, Picture(b.file, button->iconSize())) << "not the picture of " << b.file;
        }
        // Hidden and shown again (the next run's showing): the pictures stay.
        form->hide();
        window.show(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        for (const Button& b : window.buttons) {
            auto* button = form->findChild<QToolButton*>(QString::fromLatin1(b.name));
            EXPECT_EQ(button->icon().pixmap(button->iconSize()).toImage(), Picture(b.file, button->iconSize())) << b.name;
        }
    }
}

} // namespace
