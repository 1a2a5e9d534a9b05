// ortivex-cli asm: the image file it writes, the default and chosen output names, the failure
// lines, unreadable input and usage.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/bytecode_image.h"

namespace {

struct CliResult {
    std::string out;
    std::string err;
    int status;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CliResult runCli(const std::string& arguments) {
    std::string errPath = ::testing::TempDir() + "ortivex_asm_stderr";
    std::string command = std::string(ORTIVEX_CLI) + " asm " + arguments + " 2>" + errPath;
    FILE* pipe = popen(command.c_str(), "r");
    CliResult result{"", "", -1};
    if (pipe == nullptr) return result;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readFile(errPath);
    return result;
}

std::string writeText(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(AsmCommand, WritesTheImageBesideTheSource) {
    std::string source = writeText("ortivex_asm_main.asm",
                                   ".GLOBAL 4\n.STACK 16\n.THREAD 1\nEXPORT FUNCTION MAIN:\nRET\n");
    std::string image = ::testing::TempDir() + "ortivex_asm_main.img";
    std::remove(image.c_str());
    CliResult r = runCli(source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok 140 bytes\n");
    std::string bytes = readFile(image);
    ASSERT_EQ(bytes.size(), 140u);
    ImageView view;
    ASSERT_TRUE(view.open(reinterpret_cast<const uint8_t*>(bytes.data()), 140));
    EXPECT_EQ(view.header.globalCells, 4u);
    EXPECT_STREQ(view.exportName(0), "MAIN");
}

TEST(AsmCommand, WritesWhereTheOptionSays) {
    std::string source = writeText("ortivex_asm_named", "NOP\nRET");
    std::string out = ::testing::TempDir() + "ortivex_asm_chosen.bin";
    std::remove(out.c_str());
    CliResult r = runCli("-o " + out + " " + source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok 92 bytes\n");
    EXPECT_EQ(readFile(out).size(), 92u);
    // Without an extension the default name gains one.
    std::remove((source + ".img").c_str());
    EXPECT_EQ(runCli(source).status, 0);
    EXPECT_EQ(readFile(source + ".img").size(), 92u);
}

TEST(AsmCommand, NamesTheLineAndReasonOfAFailure) {
    struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {"NOP\n\nMOV R1,NOWHERE\n", ":3: operand NOWHERE has no class\n"},
        {"PUSH \"open\n", ":1: a string, character or memory constant is not closed\n"},
        {std::string("NOP\0RET", 7), ": the text holds a zero byte\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string source = writeText("ortivex_asm_bad" + std::to_string(i++) + ".asm", c.text);
        std::string image = source.substr(0, source.size() - 4) + ".img";
        std::remove(image.c_str());
        CliResult r = runCli(source);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.out, "assembly failed\n");
        EXPECT_EQ(r.err, source + c.err);
        EXPECT_TRUE(readFile(image).empty()) << "no image is written";
    }
}

TEST(AsmCommand, UnreadableInputAndUsage) {
    CliResult missing = runCli(::testing::TempDir() + "ortivex_asm_missing.asm");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(runCli("").status, 64);
    EXPECT_EQ(runCli("a.asm b.asm").status, 64);
    EXPECT_EQ(runCli("--fast a.asm").status, 64);
    EXPECT_EQ(runCli("a.asm -o").status, 64);
    CliResult help = runCli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("asm FILE [-o OUT]"), std::string::npos);
}

}  // namespace
