// The text of a PUT line worked out into its pieces, with no window.

#include "scripts/scriptlines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ---- the pieces of a PUT line -------------------------------------------------------------

TEST(PutText, SplitsThePathTheDestinationAndTheFileName) {
    struct Case {
        std::string text, local, destination, file;
    } cases[] = {
        {"\"C:\\Data\\report.txt\" SYS\\DATA\\TRUX", "C:\\Data\\report.txt", "SYS\\DATA\\TRUX", "report.txt"},
        {"\"/home/u/my file.txt\" SYS\\DATA", "/home/u/my file.txt", "SYS\\DATA", "my file.txt"},
        {"\"C:report.txt\" SYS", "C:report.txt", "SYS", "report.txt"},
        {"\"report.txt\" SYS", "report.txt", "SYS", "report.txt"},
        {"\"/a/b\\c:d/e\" SYS", "/a/b\\c:d/e", "SYS", "e"},
        {"\"/a/b\"SYS\\DATA", "/a/b", "YS\\DATA", "b"},
        {"\"/a/b\" ", "/a/b", "", "b"},
        {"\"/a/b\"", "/a/b", "", "b"},
        {"\"/a/b", "", "a/b", ""},
        {"SYS\\DATA", "", "YS\\DATA", ""},
        {"", "", "", ""},
        {"\"", "", "", ""},
        {"\"\" SYS", "", "SYS", ""},
        {"/a/b\" SYS", "/a/b", "SYS", "b"},
        {"\"/a/dir/\" SYS", "/a/dir/", "SYS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PutCommand p = ParsePutText(c.text);
        EXPECT_EQ(p.localPath, c.local);
        EXPECT_EQ(p.destination, c.destination);
        EXPECT_EQ(p.fileName, c.file);
    }
    EXPECT_EQ(PutTargetPath("FS1", ParsePutText("\"C:\\Data\\report.txt\" SYS\\DATA\\TRUX")),
              "\\\\FS1\\SYS\\DATA\\TRUX\\report.txt");
    // An empty destination: two backslashes in a row after the server name.
    EXPECT_EQ(PutTargetPath("FS1", ParsePutText("\"/x/report.txt\" ")), "\\\\FS1\\\\report.txt");
}

} // namespace
