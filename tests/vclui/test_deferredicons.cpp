// The style's overflow glyphs of menu bars and tool bars, made on first use,
// are the wrapped style's own to the pixel: the same sizes, and the same
// pixmaps and painting in every size, mode, state and direction; and the
// menu bar's overflow button carries them.

#include "platform/vcl/DeferredIcons.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

#include <ostream>
#include <string>

namespace {

// One row of the table: which glyph to ask for and in which layout direction. The name becomes the
// last part of the test's name, so each row needs a different one, made of letters and digits
// only.
struct GlyphCase {
    const char* name;
    QStyle::StandardPixmap glyph;
    Qt::LayoutDirection direction;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GlyphCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GlyphCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("glyph", c.glyph)("direction", c.direction);
}

// What an icon shows when painted into a rectangle of a transparent image.
QImage Painted(const QIcon& icon, const QSize& image, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    QImage out(image, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size starts with undefined contents. Without the fill, two images
    // painted alike could still differ in the pixels the icon leaves alone.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    icon.paint(&painter, rect, Qt::AlignCenter, mode, state);
    return out;
}

class DeferredGlyph : public ::testing::TestWithParam<GlyphCase> {
protected:
    void SetUp() override {
        style = dynamic_cast<const vcl::DeferredIconStyle*>(QApplication::style());
        // A fatal failure in SetUp keeps the test body from running, so the body can use the style
        // pointer without checking it again.
        ASSERT_NE(style, nullptr) << "the application's style is not wrapped";
        option.direction = GetParam().direction;
    }
    const vcl::DeferredIconStyle* style = nullptr;
    QStyleOption option;
};

TEST_P(DeferredGlyph, IsTheWrappedStylesOwnToThePixel) {
    // Both icons are requested with the same glyph and the same option, one from the wrapped style
    // and one through the wrapper, so any difference comes from the wrapper.
    const QIcon own = style->baseStyle()->standardIcon(GetParam().glyph, &option);
    const QIcon deferred = style->standardIcon(GetParam().glyph, &option);
    // If the wrapped style had no such icon, both sides would be empty and the comparisons below
    // could pass without proving anything.
    ASSERT_FALSE(own.isNull());
    EXPECT_FALSE(deferred.isNull());
    for (const QIcon::State state : {QIcon::Off, QIcon::On})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", state " << state);
            EXPECT_EQ(deferred.availableSizes(mode, state), own.availableSizes(mode, state));
            // Square and oblong sizes, small and large, because an icon may answer with a smaller
            // pixmap than the size asked for. Each of the ten sizes runs in all eight pairs of
            // mode and state.
            for (const QSize size : {QSize(5, 8), QSize(8, 8), QSize(10, 16), QSize(12, 12), QSize(16, 16), QSize(20, 20),
                                     QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 40)}) {
                SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
                EXPECT_EQ(deferred.actualSize(size, mode, state), own.actualSize(size, mode, state));
                EXPECT_EQ(deferred.pixmap(size, mode, state).toImage(), own.pixmap(size, mode, state).toImage());
                // The offset shows that the position inside the image is honoured too. The largest
                // extents still fit into 72x56: 64x40 placed at (3, 2) ends at 67x42, and 48x48
                // ends at 51x50.
                const QRect rect(QPoint(3, 2), size);
                EXPECT_EQ(Painted(deferred, QSize(72, 56), rect, mode, state), Painted(own, QSize(72, 56), rect, mode, state));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, DeferredGlyph,
    ::testing::Values(GlyphCase{"MenuBarLeftToRight", QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight},
                      GlyphCase{"MenuBarRightToLeft", QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft},
                      GlyphCase{"ToolBarLeftToRight", QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight},
                      GlyphCase{"ToolBarRightToLeft", QStyle::SP_ToolBarVerticalExtensionButton, Qt::RightToLeft}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeferredGlyphs, TheMenuBarsOverflowButtonShowsTheStylesGlyph) {
    const auto* style = dynamic_cast<const vcl::DeferredIconStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    QMenuBar bar;
    // The overflow button is a private child of QMenuBar, reachable only by the object name Qt
    // gives it. If Qt renames it, the assertion below fails rather than the loop reading a null
    // pointer.
    const auto* button = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(button, nullptr);
    const QIcon own = style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar);
    // No trace is set up here, so the size is streamed into the failure message to tell the three
    // passes apart.
    for (const int size : {8, 16, 32})
        EXPECT_EQ(button->icon().pixmap(size).toImage(), own.pixmap(size).toImage()) << size;
}

} // namespace
