// ortivex-cli draw-demo: the sheet is written, decodes as a 1200 x 800 picture, is the same on
// every run, and a missing font or a bad command line is reported.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_test_support.h"

namespace {

using namespace clitest;
using DrawDemoCommand = CliTest;

TEST_F(DrawDemoCommand, WritesTheSameSheetEveryRun) {
    std::string first = path("first.png"), second = path("second.png");
    CliResult r = runCli({"draw-demo", first});
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(runCli({"draw-demo", second, "--font", "assets/gbk_18.qnf"}).out, "ok\n");
    EXPECT_EQ(readBytes(first), readBytes(second));
    EXPECT_EQ(runCli({"png", first}).out, "1200x800 format 10\n");
    // The sheet is not blank: its pixels vary a great deal.
    std::string rgba = path("sheet.rgba");
    runCli({"png", first, "--rgba", rgba});
    Bytes pixels = readBytes(rgba);
    ASSERT_EQ(pixels.size(), 1200u * 800 * 4);
    size_t differing = 0;
    for (size_t i = 4; i < pixels.size(); i += 4) differing += pixels[i] != pixels[0];
    EXPECT_GT(differing, pixels.size() / 40);
}

TEST_F(DrawDemoCommand, ReportsMissingFontAndUsage) {
    struct Case {
        Args args;
        int status;
    } cases[] = {
        {{"draw-demo", path("a.png"), "--font", path("missing.qnf")}, 2},
        {{"draw-demo", path("b.png"), "--font", "assets/fire.wav"}, 2},
        {{"draw-demo", path("x") + "/no/such/dir/c.png"}, 2},
        {{"draw-demo"}, 64},
        {{"draw-demo", "a.png", "b.png"}, 64},
        {{"draw-demo", "a.png", "--font"}, 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
