// The connection list's rules without a window: which item is marked as the
// primary connection's server, which selected servers a log-off reaches, and
// when a tick of the auto-refresh rebuilds the list.

#include "monitor/core/ConnectionRules.h"
#include "platform/vcl/StringList.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace {

// The order of the recorded names is checked along with the index, so a search that finds the
// right item by asking about more servers still fails. With 12 as the primary, FS4 gives 0, FS3
// gives 13 and FS2 gives 12: the result is 1 and FS1 is not asked. With 0 nothing is looked up, or
// FS4, whose handle is 0, would pass for the primary.
TEST(PrimaryIndex, LooksUpFromTheBottomAndStopsAtThePrimary) {
    const std::map<std::string, nwlib::ConnHandle> handles = {{"FS1", 11}, {"FS2", 12}, {"FS3", 13}, {"FS4", 0}};
    const struct {
        const char* what;
        nwlib::ConnHandle primary;
        int index;
        std::vector<std::string> lookedUp;
    } cases[] = {
        {"the primary in the middle", 12, 1, {"FS4", "FS3", "FS2"}},
        {"the primary at the top", 11, 0, {"FS4", "FS3", "FS2", "FS1"}},
        {"a primary no item has", 99, -1, {"FS4", "FS3", "FS2", "FS1"}},
        {"no primary connection", 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lookedUp;
        // at() throws for a name missing from the map, so a name changed on its way to the look-up
        // fails the test.
        const int index = PrimaryIndex({"FS1", "FS2", "FS3", "FS4"}, c.primary, [&](const std::string& name) {
            lookedUp.push_back(name);
            return handles.at(name);
        });
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(lookedUp, c.lookedUp);
    }
}

TEST(ListText, MarksOnlyThePrimary) {
    EXPECT_EQ(ListText("FS1", true), "FS1 *");
    EXPECT_EQ(ListText("FS1", false), "FS1");
    EXPECT_EQ(BareName(ListText("FS1", true)), "FS1");
}

TEST(ServersToLogOff, KeepsOnlyHomeServersNamedByTheirBareNames) {
    vcl::TStringList home;
    // Of these three only "FS3" protects a server. "fs2" differs from FS2 in case, and "FS4 *" is
    // compared as it stands, while the marker is taken off the selected names: "FS1 *" comes out
    // as "FS1".
    for (const char* s : {"FS3", "fs2", "FS4 *"}) home.Add(s);
    const struct {
        const char* what;
        const vcl::TStringList* home;
        std::vector<std::string> logOff;
    } cases[] = {
        {"with home servers", &home, {"FS1", "FS2", "FS4"}},
        {"without a list", nullptr, {"FS1", "FS2", "FS3", "FS4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ServersToLogOff({"FS1 *", "FS2", "FS3", "FS4"}, c.home), c.logOff);
    }
    EXPECT_TRUE(ServersToLogOff({}, &home).empty());
}

TEST(CountTick, RebuildsWhenTheCountDiffersFromTheLastRebuilds) {
    std::int32_t current = 0, last = 0;
    int rebuilds = 0;
    // Both counters outlive the calls, as a tick decides by what the one before it left in them.
    const auto tick = [&](std::int32_t count) { CountTick(count, current, last, [&] { ++rebuilds; }); };
    tick(0); // the first tick of an empty network
    EXPECT_EQ(rebuilds, 0);
    tick(4);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(last, 4);
    tick(4);
    EXPECT_EQ(rebuilds, 1);
    tick(3);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(last, 3);
}

TEST(CountTick, ARebuildThatFailsIsTriedAgainOnTheNextTick) {
    std::int32_t current = 0, last = 2;
    EXPECT_THROW(CountTick(5, current, last, [] { throw std::runtime_error("the list could not be rebuilt"); }),
                 std::runtime_error);
    // The new count is stored before the rebuild, the last one after it succeeds. So the next tick
    // still compares 5 with 2 and tries again, though the count itself has not moved.
    EXPECT_EQ(current, 5);
    EXPECT_EQ(last, 2);
    int rebuilds = 0;
    CountTick(5, current, last, [&] { ++rebuilds; });
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(last, 5);
}

} // namespace
