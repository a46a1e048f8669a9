// The program's windows at the screen's font resolution. CTest runs this
// program once at each of 96, 120, 144 and 192 pixels per inch (QT_FONT_DPI,
// with Qt's own window scaling off), since a program takes its screen's
// resolution when it starts. At each, every form and the help window have
// their design grown by dpi / 96 (at 96: exactly the design), no control's
// text is cut, every control lies inside the control that holds it, in
// either direction (right to left: mirrored), and a size stored in the
// settings stays the pixels it was.

#include "MainFixture.h"

#include "platform/win/HelpViewer.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

int ScreenDpi() { return static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY())); }

// What a form's .ui file designs, at 96 pixels per inch: the form's size, the
// place of each control placed by position, and the size limits it gives.
struct Design {
    QSize size;
    std::map<std::string, QRect> placed;
    std::map<std::string, QSize> minimum, maximum;
};

Design ReadDesign(const std::string& file) {
    QFile ui(QString::fromStdString(file));
    EXPECT_TRUE(ui.open(QIODevice::ReadOnly)) << file;
    Design design;
    QXmlStreamReader xml(&ui);
    std::vector<std::string> widgets; // the widgets open around the reader
    std::string property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name == u"widget") widgets.push_back(xml.attributes().value("name").toString().toStdString());
            if (name == u"property") property = xml.attributes().value("name").toString().toStdString();
            const auto number = [&xml](const char* field) {
                while (!(xml.isEndElement() && xml.name() == u"rect") && !(xml.isEndElement() && xml.name() == u"size")) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QLatin1String(field)) return xml.readElementText().toInt();
                }
                return 0;
            };
            if (name == u"rect" && property == "geometry" && !widgets.empty()) {
                const int x = number("x"), y = number("y"), w = number("width"), h = number("height");
                if (widgets.size() == 1)
                    design.size = QSize(w, h);
                else
                    design.placed[widgets.back()] = QRect(x, y, w, h);
            }
            if (name == u"size" && (property == "minimumSize" || property == "maximumSize") && widgets.size() > 1) {
                const int w = number("width"), h = number("height");
                (property == "minimumSize" ? design.minimum : design.maximum)[widgets.back()] = QSize(w, h);
            }
        }
        if (xml.isEndElement() && xml.name() == u"widget") widgets.pop_back();
        if (xml.isEndElement() && xml.name() == u"property") property.clear();
    }
    EXPECT_FALSE(xml.hasError()) << file << ": " << xml.errorString().toStdString();
    return design;
}

// A designed length at `dpi`: exactly the design at 96, else within a pixel
// of the design times dpi / 96 (the edges are rounded, not the length).
bool Grown(int designed, int actual, int dpi) {
    if (designed >= QWIDGETSIZE_MAX) return actual == designed;
    if (dpi == 96) return actual == designed;
    return std::abs(actual - designed * dpi / 96.0) <= 1.0;
}

std::string Describe(const QRect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}
std::string Describe(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Every length of the design that the form does not show grown by dpi / 96.
// `outer`: the design's size is the form's with its frame, else without. A
// form grown past the screen is as large as the screen, frame included. A
// form laid out right to left has each control placed by position at its
// holder's width less the control's left edge and width.
Strings NotGrown(QWidget* form, const Design& design, bool outer, int dpi) {
    Strings wrong;
    const QSize frame = form->frameGeometry().size() - form->size();
    const QSize screen = form->screen()->availableGeometry().size() - (outer ? QSize(0, 0) : frame);
    const QSize size = outer ? form->frameGeometry().size() : form->size();
    const auto fills = [dpi](int designed, int actual, int room) { return designed * dpi / 96.0 > room && actual == room; };
    if (!(Grown(design.size.width(), size.width(), dpi) || fills(design.size.width(), size.width(), screen.width())) ||
        !(Grown(design.size.height(), size.height(), dpi) || fills(design.size.height(), size.height(), screen.height())))
        wrong.push_back(std::string(outer ? "the form's outer size " : "the form's client size ") + Describe(size) +
                        " for " + Describe(design.size) + " on a screen of " + Describe(screen));
    const auto check = [&](const std::string& what, QSize designed, QSize actual) {
        if (!Grown(designed.width(), actual.width(), dpi) || !Grown(designed.height(), actual.height(), dpi))
            wrong.push_back(what + ": " + Describe(actual) + " for " + Describe(designed));
    };
    for (const auto& [name, rect] : design.placed) {
        const auto* control = form->findChild<QWidget*>(QString::fromStdString(name));
        if (!control) {
            wrong.push_back(name + " is missing");
            continue;
        }
        const QRect at = control->geometry();
        const int holder = control->parentWidget()->width();
        const int left = form->layoutDirection() == Qt::RightToLeft ? holder - at.x() - at.width() : at.x();
        if (!Grown(rect.x(), left, dpi) || !Grown(rect.y(), at.y(), dpi) || !Grown(rect.width(), at.width(), dpi) ||
            !Grown(rect.height(), at.height(), dpi))
            wrong.push_back(name + ": " + Describe(at) + " in a holder " + std::to_string(holder) + " wide, for " +
                            Describe(rect));
    }
    for (const auto& [limits, which] : {std::pair{&design.minimum, "minimum"}, std::pair{&design.maximum, "maximum"}})
        for (const auto& [name, size] : *limits) {
            const auto* control = form->findChild<QWidget*>(QString::fromStdString(name));
            if (!control) continue;
            check(name + "'s " + which, size, std::string(which) == "minimum" ? control->minimumSize() : control->maximumSize());
        }
    return wrong;
}

// The rectangle a button's style draws its text in.
QRect TextArea(QAbstractButton* button) {
    QStyle* style = button->style();
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.text = button->text();
    option.subControls = QStyle::SC_ToolButton;
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    return style->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, button)
        .adjusted(frame, frame, -frame, -frame);
}

// The controls whose text does not fit in them as they are drawn: a label
// smaller than its size hint (a wrapped one: than the height its width
// needs), a button whose text is larger than the area its style draws text
// in, and a menu bar whose titles do not all stand in the bar.
Strings CutTexts(QWidget* form) {
    Strings cut;
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(form) || label->text().isEmpty()) continue;
        const QSize need = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        if (need.width() > label->width() || need.height() > label->height())
            cut.push_back(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\": " +
                          Describe(label->size()) + " for " + Describe(need));
    }
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(form) || button->text().isEmpty()) continue;
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const QRect area = TextArea(button);
        if (text.width() > area.width() || text.height() > area.height())
            cut.push_back(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\": " +
                          Describe(area.size()) + " for " + Describe(text));
    }
    for (QMenuBar* bar : form->findChildren<QMenuBar*>())
        for (QAction* action : bar->actions())
            if (!bar->rect().contains(bar->actionGeometry(action)) || bar->actionGeometry(action).isEmpty())
                cut.push_back("menu title \"" + action->text().toStdString() + "\" " +
                              Describe(bar->actionGeometry(action)) + " outside the bar " + Describe(bar->rect()));
    return cut;
}

// The controls of the design that stand, wholly or in part, outside the
// control that holds them.
Strings OutsideControls(QWidget* form) {
    Strings outside;
    for (QWidget* control : form->findChildren<QWidget*>()) {
        if (control->isWindow() || !control->isVisibleTo(form) || control->objectName().isEmpty() ||
            control->objectName().startsWith("qt_"))
            continue;
        const QWidget* holder = control->parentWidget();
        if (!holder->rect().contains(control->geometry()))
            outside.push_back(control->objectName().toStdString() + " " + Describe(control->geometry()) + " in " +
                              holder->objectName().toStdString() + " " + Describe(holder->size()));
    }
    return outside;
}

std::string UiFile(const char* relative) { return std::string(VEXTRELL_SOURCE_DIR) + "/src/" + relative; }

class FormScaling : public vtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Run at the resolution asked for: were Qt to scale whole windows
        // itself, the screen would report 96 and nothing here would be tested.
        if (const QByteArray asked = qgetenv("QT_FONT_DPI"); !asked.isEmpty()) {
            ASSERT_EQ(ScreenDpi(), asked.toInt()) << "is QT_ENABLE_HIGHDPI_SCALING=0 set?";
        }
        useNetwork(nw::sim::MakeNetwork(3, 3));
    }
    void TearDown() override {
        script.reset();
        result.reset();
        MainWindowTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
    static void Show(QWidget* window) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
    }
    struct Form {
        const char* name;
        QWidget* form;
        const char* ui;
        bool outer; // whether the design's size takes in the frame
    };
    // The program's five forms, made.
    std::vector<Form> Forms() {
        create();
        script = std::make_unique<TfrmScript>();
        result = std::make_unique<TfrmResult>();
        return {
            {"main window", form.get(), "monitor/main.ui", false},
            {"About box", about.get(), "monitor/AboutBox.ui", false},
            {"server chooser", chooser.get(), "chooser/ServerListDialog.ui", false},
            {"script window", script.get(), "scripts/scriptform.ui", true},
            {"result window", result.get(), "scripts/resultform.ui", true},
        };
    }
    std::unique_ptr<TfrmScript> script;
    std::unique_ptr<TfrmResult> result;
};

// Laid out right to left, the main window's layouts mirror themselves, and
// each control placed by position stands mirrored.
class EveryForm : public FormScaling, public ::testing::WithParamInterface<Qt::LayoutDirection> {};

TEST_P(EveryForm, GrowsWithTheFontResolutionAndCutsNoText) {
    const int dpi = ScreenDpi();
    SCOPED_TRACE(::testing::Message() << dpi << " pixels per inch");
    QApplication::setLayoutDirection(GetParam());
    for (const Form& f : Forms()) {
        SCOPED_TRACE(f.name);
        Show(f.form);
        EXPECT_EQ(NotGrown(f.form, ReadDesign(UiFile(f.ui)), f.outer, dpi), Strings{});
        EXPECT_EQ(CutTexts(f.form), Strings{});
        EXPECT_EQ(OutsideControls(f.form), Strings{});
        f.form->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, EveryForm, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft),
                         [](const ::testing::TestParamInfo<Qt::LayoutDirection>& info) {
                             return std::string(info.param == Qt::RightToLeft ? "RightToLeft" : "LeftToRight");
                         });

TEST_F(FormScaling, TheHelpWindowGrowsTooButNoLargerThanTheScreen) {
    const int dpi = ScreenDpi();
    SCOPED_TRACE(::testing::Message() << dpi << " pixels per inch");
    win::QtHelpViewer viewer;
    win::SetHelpViewer(&viewer);
    const std::string help = VEXTRELL_SOURCE_HELP;
    ASSERT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13), win::TRUE);
    QWidget* window = viewer.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize grown(std::lround(640 * dpi / 96.0), std::lround(440 * dpi / 96.0));
    EXPECT_EQ(Describe(window->size()), Describe(grown.boundedTo(screen.size() - frame)))
        << "on a screen of " << Describe(screen.size());
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << Describe(window->frameGeometry());
    win::SetHelpViewer(nullptr);
}

TEST_F(FormScaling, ASizeStoredInTheSettingsStaysThePixelsItWas) {
    SCOPED_TRACE(::testing::Message() << ScreenDpi() << " pixels per inch");
    vtest::StoredSettings stored;
    stored.width = 420;
    stored.height = 330;
    presetSettings(stored);
    create();
    Show(form.get());
    EXPECT_EQ(Describe(form->frameGeometry().size()), "420x330");
}

} // namespace
