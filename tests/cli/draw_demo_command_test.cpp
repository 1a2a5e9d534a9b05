// ortivex-cli draw-demo: the sheet is written, decodes as a 1200 x 800 picture, is the same on
// every run, and a missing font or a bad command line is reported.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct CliResult {
    std::string out;
    int status;
};

CliResult runCli(const std::string& arguments) {
    std::string command = std::string(ORTIVEX_CLI) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    CliResult result{"", -1};
    if (pipe == nullptr) return result;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string temp(const std::string& name) {
    return ::testing::TempDir() + "ortivex_demo_" + name;
}

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DrawDemoCommand, WritesTheSameSheetEveryRun) {
    std::string first = temp("first.png"), second = temp("second.png");
    CliResult r = runCli("draw-demo " + first);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(runCli("draw-demo " + second + " --font assets/gbk_18.qnf").out, "ok\n");
    EXPECT_EQ(readBytes(first), readBytes(second));
    EXPECT_EQ(runCli("png " + first).out, "1200x800 format 10\n");
    // The sheet is not blank: its pixels vary a great deal.
    std::string rgba = temp("sheet.rgba");
    runCli("png " + first + " --rgba " + rgba);
    std::vector<char> pixels = readBytes(rgba);
    ASSERT_EQ(pixels.size(), 1200u * 800 * 4);
    size_t differing = 0;
    for (size_t i = 4; i < pixels.size(); i += 4) differing += pixels[i] != pixels[0];
    EXPECT_GT(differing, pixels.size() / 40);
}

TEST(DrawDemoCommand, ReportsMissingFontAndUsage) {
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {temp("a.png") + " --font " + temp("missing.qnf"), 2},
        {temp("b.png") + " --font assets/fire.wav", 2},
        {temp("x") + "/no/such/dir/c.png", 2},
        {"", 64},
        {"a.png b.png", 64},
        {"a.png --font", 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli("draw-demo " + c.args);
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.status, c.status) << c.args;
    }
}

}  // namespace
