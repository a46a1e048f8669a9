// Where a stored window place that the screens no longer show is brought back
// to: the whole title bar onto the nearest screen's work area, moved no further
// than that, and a place that is on screen kept exactly.

#include "platform/vcl/ReachablePlace.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

// Two screens side by side: the left one 1280 x 800 with a panel of 24 at its
// top, the right one 1920 x 1080 standing 100 lower, its panel of 40 along its
// bottom.
const QRect kLeft(0, 24, 1280, 776);
const QRect kRight(1280, 100, 1920, 1040);
constexpr int kTitleBar = 20;
constexpr int kWidth = 500, kHeight = 400;

struct PlaceCase {
    const char* name;
    std::vector<QRect> areas;
    QPoint stored;
    QPoint expected;
    int width = kWidth;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << "{ name: " << c.name << ", stored: (" << c.stored.x() << ", " << c.stored.y() << "), width: " << c.width
        << " }";
}

class ReachablePlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ReachablePlaces, BringTheWholeTitleBarOntoTheNearestScreenAndNoFurther) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(vcl::ReachablePlace(c.stored, QSize(c.width, kHeight), kTitleBar, c.areas), c.expected);
}

const std::vector<QRect> kOne = {kLeft};
const std::vector<QRect> kTwo = {kLeft, kRight};

INSTANTIATE_TEST_SUITE_P(
    , ReachablePlaces,
    ::testing::Values(
        // On screen: exactly as stored, up to the last row and column the bar fits in.
        PlaceCase{"OnScreen", kOne, {200, 100}, {200, 100}},
        PlaceCase{"AtTheWorkAreasTopLeft", kOne, {0, 24}, {0, 24}},
        PlaceCase{"TitleBarOnTheLastRows", kOne, {780, 800 - kTitleBar}, {780, 800 - kTitleBar}},
        // The window's body may be off the screen: the title bar is what the user takes hold of.
        PlaceCase{"BodyBelowTheScreen", kOne, {100, 700}, {100, 700}},
        // Off by a little or by a lot, the move is only as far as it takes.
        PlaceCase{"OneRowTooLow", kOne, {780, 801 - kTitleBar}, {780, 800 - kTitleBar}},
        PlaceCase{"OneColumnTooFarRight", kOne, {781, 300}, {780, 300}},
        PlaceCase{"UnderThePanel", kOne, {300, 10}, {300, 24}},
        PlaceCase{"AMonitorThatIsGoneRightAndBelow", kOne, {5000, 3000}, {780, 800 - kTitleBar}},
        PlaceCase{"AMonitorThatIsGoneLeftAndAbove", kOne, {-500, -200}, {0, 24}},
        PlaceCase{"FarLeftOnly", kOne, {-4000, 300}, {0, 300}},
        PlaceCase{"AsFarAsAStoredValueGoes", kOne, {INT32_MAX, INT32_MIN}, {780, 24}},
        // Two screens: a title bar across both is on screen; one off both goes
        // to the screen it reaches by the shortest move.
        PlaceCase{"AcrossBothScreens", kTwo, {1000, 200}, {1000, 200}},
        PlaceCase{"RightOfTheRightScreen", kTwo, {4000, 500}, {3200 - kWidth, 500}},
        PlaceCase{"AboveTheRightScreen", kTwo, {2000, 50}, {2000, 100}},
        PlaceCase{"PartlyBelowTheLeftScreenBesideTheRightOne", kTwo, {700, 790}, {700, 800 - kTitleBar}},
        PlaceCase{"MostlyOnTheRightScreenBelowIt", kTwo, {2500, 1200}, {2500, 1140 - kTitleBar}},
        PlaceCase{"InTheCornerTheRightScreenLeavesFree", kTwo, {1300, 30}, {1300, 100}},
        // Wider than the screen: the left edge, where the title starts, on it.
        PlaceCase{"WiderThanTheScreen", kOne, {-200, 300}, {0, 300}, 2000},
        PlaceCase{"WiderThanTheScreenFarRight", kOne, {9000, 300}, {0, 300}, 2000},
        // Nothing known of the screens: the place stays.
        PlaceCase{"NoScreens", {}, {5000, 3000}, {5000, 3000}},
        PlaceCase{"OnlyAnEmptyArea", {QRect()}, {5000, 3000}, {5000, 3000}}),
    [](const auto& info) { return std::string(info.param.name); });

// A title bar on the work areas' union, but over a gap between two screens
// that do not meet, is not on screen.
TEST(ReachablePlace, ATitleBarOverTheGapBetweenTwoScreensIsBroughtOntoOne) {
    const std::vector<QRect> apart = {QRect(0, 0, 1000, 800), QRect(1100, 0, 1000, 800)};
    const QPoint at = vcl::ReachablePlace(QPoint(700, 300), QSize(kWidth, kHeight), kTitleBar, apart);
    EXPECT_EQ(at, QPoint(500, 300)) << "the screen it reaches by the shorter move";
}

} // namespace
