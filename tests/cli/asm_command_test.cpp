// ortivex-cli asm: the image file it writes, the default and chosen output names, the failure
// lines, unreadable input and usage.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_test_support.h"
#include "script/machine/bytecode_image.h"

namespace {

using namespace clitest;
using AsmCommand = CliTest;

// The source path ends in .asm and no -o is given, so the image is expected under the same name
// with .img in place of that extension.
TEST_F(AsmCommand, WritesTheImageBesideTheSource) {
    std::string source =
        write("main.asm", ".GLOBAL 4\n.STACK 16\n.THREAD 1\nEXPORT FUNCTION MAIN:\nRET\n");
    CliResult r = runCli({"asm", source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok 140 bytes\n");
    std::string bytes = readFile(path("main.img"));
    // This has to stop the test on a mismatch, because open below is told the length is 140
    // whatever the string really holds.
    ASSERT_EQ(bytes.size(), 140u);
    ImageView view;
    ASSERT_TRUE(view.open(reinterpret_cast<const uint8_t*>(bytes.data()), 140));
    EXPECT_EQ(view.header.globalCells, 4u);
    EXPECT_STREQ(view.exportName(0), "MAIN");
}

TEST_F(AsmCommand, WritesWhereTheOptionSays) {
    std::string source = write("named", "NOP\nRET");
    std::string out = path("chosen.bin");
    CliResult r = runCli({"asm", "-o", out, source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok 92 bytes\n");
    EXPECT_EQ(readFile(out).size(), 92u);
    // Without an extension the default name gains one.
    EXPECT_EQ(runCli({"asm", source}).status, 0);
    EXPECT_EQ(readFile(source + ".img").size(), 92u);
}

TEST_F(AsmCommand, NamesTheLineAndReasonOfAFailure) {
    // The expected error starts right after the source path. A fault found on a line gives its
    // number, as in ":3:", counting blank lines too, while a zero byte is reported for the whole
    // text without one.
    struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {"NOP\n\nMOV R1,NOWHERE\n", ":3: operand NOWHERE has no class\n"},
        {"PUSH \"open\n", ":1: a string, character or memory constant is not closed\n"},
        {std::string("NOP\0RET", 7), ": the text holds a zero byte\n"},
    };
    // Each case gets its own file name, so the check for a missing image cannot be confused by
    // what another case left behind.
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "bad" + std::to_string(i++);
        std::string source = write(name + ".asm", c.text);
        CliResult r = runCli({"asm", source});
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.out, "assembly failed\n");
        EXPECT_EQ(r.err, source + c.err);
        EXPECT_TRUE(readFile(path(name + ".img")).empty()) << "no image is written";
    }
}

// Status 2 stands for input that cannot be read and 64 for a wrong command line. The file a.asm is
// never created here, so getting 64 rather than 2 shows that the arguments are judged before the
// file is opened.
TEST_F(AsmCommand, UnreadableInputAndUsage) {
    CliResult missing = runCli({"asm", path("missing.asm")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(runCli({"asm"}).status, 64);
    EXPECT_EQ(runCli({"asm", "a.asm", "b.asm"}).status, 64);
    EXPECT_EQ(runCli({"asm", "--fast", "a.asm"}).status, 64);
    EXPECT_EQ(runCli({"asm", "a.asm", "-o"}).status, 64);
    CliResult help = runCli({"asm", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("asm FILE [-o OUT]"), std::string::npos);
}

}  // namespace
