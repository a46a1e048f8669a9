// A form's design at another resolution and in the other direction, on a small
// fixture form: the lengths the design gives in pixels grow by the edges, as
// the class library rounds them (every case worked out by hand), the parts Qt
// makes of its widgets are left alone, and a control placed by position stands
// mirrored while the form lays out right to left, also as its holder grows.
// And a design size larger than the screen is made to fit it.

#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/FormScaling.h"
#include "platform/win/ScreenDpi.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <ostream>

namespace {

// 200x100, fixed; a label and a panel with a picture button placed by
// position, a bar 25 high placed by a layout, a label with its font given in
// pixels, and a child of Qt's own (no name).
struct FixtureForm {
    FixtureForm() {
        form = std::make_unique<QDialog>();
        form->setObjectName("Fixture");
        form->setFixedSize(200, 100);
        label = new QLabel("Label", form.get());
        label->setObjectName("Label");
        label->setGeometry(8, 8, 145, 16);
        panel = new QFrame(form.get());
        panel->setObjectName("Panel");
        panel->setGeometry(10, 30, 100, 50);
        tool = new QToolButton(panel);
        tool->setObjectName("Tool");
        tool->setGeometry(3, 0, 25, 25);
        tool->setIconSize(QSize(16, 16));
        body = new QWidget(form.get());
        body->setObjectName("Body");
        body->setGeometry(120, 30, 70, 60);
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new QFrame(body);
        bar->setObjectName("Bar");
        bar->setMinimumHeight(25);
        bar->setMaximumHeight(25);
        layout->addWidget(bar);
        pixel = new QLabel("px", form.get());
        pixel->setObjectName("Pixel");
        pixel->setGeometry(150, 80, 40, 16);
        QFont font = pixel->font();
        font.setPixelSize(11);
        pixel->setFont(font);
        inner = new QWidget(form.get());
        inner->setGeometry(5, 5, 10, 10);
    }
    std::unique_ptr<QDialog> form;
    QLabel* label;
    QFrame* panel;
    QToolButton* tool;
    QWidget* body;
    QFrame* bar;
    QLabel* pixel;
    QWidget* inner;
};

struct ScaleCase {
    int dpi;
    QSize form;
    QRect label, tool;
    int icon, bar, pixelFont;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { vtest::PrintFields(os)("dpi", c.dpi); }

class FormScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FormScale, GrowsEveryLengthOfTheDesignByItsEdges) {
    const ScaleCase& c = GetParam();
    FixtureForm f;
    vcl::ScaleForm(f.form.get(), c.dpi);
    EXPECT_EQ(f.form->size(), c.form);
    EXPECT_EQ(f.form->minimumSize(), c.form);
    EXPECT_EQ(f.form->maximumSize(), c.form);
    EXPECT_EQ(f.label->geometry(), c.label);
    EXPECT_EQ(f.tool->geometry(), c.tool);
    EXPECT_EQ(f.tool->iconSize(), QSize(c.icon, c.icon));
    EXPECT_EQ(f.bar->minimumHeight(), c.bar);
    EXPECT_EQ(f.bar->maximumHeight(), c.bar);
    EXPECT_EQ(f.bar->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(f.pixel->font().pixelSize(), c.pixelFont);
    // Qt's own parts of a widget are not the design's.
    EXPECT_EQ(f.inner->geometry(), QRect(5, 5, 10, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, FormScale,
    ::testing::Values(
        // 96: the design, untouched.
        ScaleCase{96, {200, 100}, {8, 8, 145, 16}, {3, 0, 25, 25}, 16, 25, 11},
        // 120: label 8..153 -> 10..191 (191.25), tool 3..28 -> 4 (3.75)..35.
        ScaleCase{120, {250, 125}, {10, 10, 181, 20}, {4, 0, 31, 31}, 20, 31, 14},
        // 144: label 8..153 -> 12..230 (229.5 rounds up), tool 3..28 -> 5 (4.5)..42.
        ScaleCase{144, {300, 150}, {12, 12, 218, 24}, {5, 0, 37, 38}, 24, 38, 17},
        ScaleCase{192, {400, 200}, {16, 16, 290, 32}, {6, 0, 50, 50}, 32, 50, 22}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::to_string(info.param.dpi) + "dpi"; });

class RightToLeft : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

TEST_F(RightToLeft, ControlsPlacedByPositionStandMirroredAndFollowTheirHolder) {
    FixtureForm f;
    vcl::ScaleForm(f.form.get(), 96);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // x' = holder width - x - width
    EXPECT_EQ(f.label->geometry(), QRect(200 - 8 - 145, 8, 145, 16));
    EXPECT_EQ(f.panel->geometry(), QRect(200 - 10 - 100, 30, 100, 50));
    EXPECT_EQ(f.tool->geometry(), QRect(100 - 3 - 25, 0, 25, 25));
    // A holder that grows keeps them at its right edge.
    f.form->show();
    f.panel->resize(150, 50);
    EXPECT_EQ(f.tool->geometry(), QRect(150 - 3 - 25, 0, 25, 25));
    // Left to right again: the design's places.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(f.label->geometry(), QRect(8, 8, 145, 16));
    EXPECT_EQ(f.tool->geometry(), QRect(3, 0, 25, 25));
    EXPECT_EQ(f.inner->geometry(), QRect(5, 5, 10, 10));
}

TEST_F(RightToLeft, AFormMadeRightToLeftStartsMirroredAtItsScaledPlaces) {
    QApplication::setLayoutDirection(Qt::RightToLeft);
    FixtureForm f;
    vcl::ScaleForm(f.form.get(), 144);
    EXPECT_EQ(f.label->geometry(), QRect(300 - 12 - 218, 12, 218, 24));
    EXPECT_EQ(f.tool->geometry(), QRect(150 - 5 - 37, 0, 37, 38));
    // The layout mirrors what it places itself; the bar is not moved twice.
    f.form->show();
    EXPECT_EQ(f.bar->x(), 0);
    EXPECT_EQ(f.bar->width(), f.body->width());
    // Qt's own part stays where Qt put it.
    EXPECT_EQ(f.inner->geometry(), QRect(5, 5, 10, 10));
}

// MulDiv as the class library scales with it: to the nearest, halves away from zero.
TEST(MulDiv, RoundsToTheNearestAndHalvesAwayFromZero) {
    const struct {
        int number, numerator, denominator, result;
    } cases[] = {
        {153, 144, 96, 230},  // 229.5
        {3, 144, 96, 5},      // 4.5
        {-3, 144, 96, -5},    // -4.5
        {3, -144, 96, -5},    // -4.5
        {3, 144, -96, -5},    // -4.5
        {153, 120, 96, 191},  // 191.25
        {28, 120, 96, 35},    // exactly
        {1, 1, 3, 0},         // 0.33
        {2, 1, 3, 1},         // 0.67
        {7, 96, 96, 7},       // no change at the design's resolution
        {2000000000, 2, 2, 2000000000}, // the product is wider than 32 bits
        {5, 5, 0, -1},        // no denominator
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

// A design size larger than the screen would leave part of the window where
// nobody can reach it: the window is made no larger than the screen.
TEST(DesignSize, LargerThanTheScreenIsFittedToIt) {
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    ASSERT_EQ(vcl::ScreenPixelsPerInch(), 96) << "the case is worked out for the design's resolution";
    for (const auto sizing : {vcl::TFormPlacement::TSizing::Fixed, vcl::TFormPlacement::TSizing::Sizeable}) {
        SCOPED_TRACE(sizing == vcl::TFormPlacement::TSizing::Fixed ? "fixed" : "sizeable");
        QDialog form;
        auto* placement = new vcl::TFormPlacement(&form, vcl::TFormPlacement::TPosition::ScreenCentre);
        placement->SetOuterSize(screen + QSize(200, 100), sizing);
        EXPECT_EQ(placement->OuterSize(), screen);
        EXPECT_EQ(form.size(), screen);
        placement->SetOuterSize(QSize(300, 200), sizing);
        EXPECT_EQ(form.size(), QSize(300, 200));
    }
}

} // namespace
