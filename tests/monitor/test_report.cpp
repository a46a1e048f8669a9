// The pure pieces of the main window: the bare-name rule and the twelve-line
// connection report.

#include "monitor/core/ConnectionRules.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BareName, DropsTheMarkerOnlyWhenTheFirstStarEndsTheText) {
    const struct {
        const char* display;
        const char* bare;
    } cases[] = {
        {"FS1 *", "FS1"},
        {"FS1", "FS1"},
        {"F*S1", "F*S1"},    // a star inside the name is no marker
        {"F*S1 *", "F*S1 *"}, // the first star is not the last character
        {"FS1*", "FS"},      // the rule drops two characters, whatever they are
        {"*", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BareName(c.display), c.bare) << c.display;
}

TEST(AuthStateWord, NamesTheThreeStatesAndNothingElse) {
    EXPECT_EQ(AuthStateWord(0), "Not authenticated");
    EXPECT_EQ(AuthStateWord(1), "Bindery");
    EXPECT_EQ(AuthStateWord(2), "NDS");
    EXPECT_EQ(AuthStateWord(3), "");
    EXPECT_EQ(AuthStateWord(0xFFFFFFFFu), "");
}

nw::NWCCConnInfo fixtureInfo() {
    nw::NWCCConnInfo info{};
    std::strcpy(info.serverName, "FS-ACCT");
    std::strcpy(info.treeName, "HALVORN_TREE");
    info.serverVersion = {5, 0, 8};
    info.userID = 0x80000001u;
    info.connNum = 12;
    info.distance = 3;
    info.licenseState = 1;
    info.maxPacketSize = 4096;
    info.authenticationState = 2;
    return info;
}

TEST(ConnectionReport, LaysOutTwelveLinesWithLfCrBetweenThem) {
    const std::string report = ConnectionReport(fixtureInfo(), "10550", "JDOE", -5);
    const std::string expected =
        "Server       : FS-ACCT\n\r"
        "NOS Version : 5.0\n\r"
        "DS Build    : 10550\n\r"
        "Tree        : HALVORN_TREE\n\r"
        "User        : JDOE\n\r"
        "User ID     : -2147483647\n\r"
        "Connection #: 12\n\r"
        "Distance    : 3\n\r"
        "LicenceState: 1\n\r"
        "Max Packet  : 4096\n\r"
        "Auth State  : NDS\n\r"
        "Serial #    : -5";
    EXPECT_EQ(report, expected);
}

TEST(ConnectionReport, UnreadableValuesShowAsTheirOperationsGiveThem) {
    nw::NWCCConnInfo info = fixtureInfo();
    info.authenticationState = 3;
    info.serverVersion = {4294967295u, 11, 0};
    // A name that fills its field without a NUL ends at the field's end.
    std::memset(info.serverName, 'S', sizeof info.serverName);
    const std::string report = ConnectionReport(info, "", "", 0);
    EXPECT_NE(report.find("Server       : " + std::string(49, 'S') + "\n\r"), std::string::npos);
    EXPECT_NE(report.find("NOS Version : 4294967295.11\n\r"), std::string::npos);
    EXPECT_NE(report.find("DS Build    : \n\r"), std::string::npos);
    EXPECT_NE(report.find("User        : \n\r"), std::string::npos);
    EXPECT_NE(report.find("Auth State  : \n\r"), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 17), "\n\rSerial #    : 0");
}

} // namespace
