// ortivex-cli ui-demo: the widget sheet is written, decodes as a 1200 x 800 picture, is the same
// on every run, and a missing font or a bad command line is reported.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_test_support.h"

namespace {

using namespace clitest;
using UiDemoCommand = CliTest;

TEST_F(UiDemoCommand, WritesTheSameSheetEveryRun) {
    std::string first = path("first.png"), second = path("second.png");
    CliResult r = runCli({"ui-demo", first});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(runCli({"ui-demo", second, "--font", "assets/gbk_18.qnf"}).status, 0);
    EXPECT_EQ(readBytes(first), readBytes(second));
    EXPECT_EQ(runCli({"png", first}).out, "1200x800 format 10\n");
    std::string rgba = path("sheet.rgba");
    runCli({"png", first, "--rgba", rgba});
    Bytes pixels = readBytes(rgba);
    ASSERT_EQ(pixels.size(), 1200u * 800 * 4);
    // The sheet is not blank, and it shows the console's green and the browser's amber icons.
    size_t differing = 0, green = 0, amber = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        differing += pixels[i] != pixels[0];
        green += pixels[i] == 0 && pixels[i + 1] == 255 && pixels[i + 2] == 0;
        amber += pixels[i] == 0xE8 && pixels[i + 1] == 0xB8 && pixels[i + 2] == 0x40;
    }
    EXPECT_GT(differing, pixels.size() / 40);
    EXPECT_GT(green, 500u);
    EXPECT_GT(amber, 200u);
}

TEST_F(UiDemoCommand, ReportsMissingFontAndUsage) {
    struct Case {
        Args args;
        int status;
    } cases[] = {
        {{"ui-demo", path("a.png"), "--font", path("missing.qnf")}, 2},
        {{"ui-demo", path("b.png"), "--font", "assets/fire.wav"}, 2},
        {{"ui-demo", path("x") + "/no/such/dir/c.png"}, 2},
        {{"ui-demo"}, 64},
        {{"ui-demo", "a.png", "b.png"}, 64},
        {{"ui-demo", "a.png", "--font"}, 64},
        {{"ui-demo", "a.png", "--colour", "red"}, 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(runCli({"ui-demo", "--help"}).status, 0);
}

}  // namespace
