// ortivex-cli build: the image it writes, -S and --no-opt, the failure lines with the source
// line named on standard error, the contest limits in order, unreadable input and usage.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "runtime/byte_buffer.h"
#include "runtime/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/machine/bytecode_image.h"

namespace {

using namespace clitest;
using BuildCommand = CliTest;

// Assembles a text with the library, as the tool's -S output must allow.
std::string assembleText(const std::string& text) {
    // The pool works inside this buffer, 4 MiB in size, so the buffer must live as long as the
    // pool and the output. The result is copied into a string before all three go away.
    std::vector<uint8_t> region(1 << 22);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    ByteBuffer out;
    out.init(&pool);
    // The marker cannot equal the bytes of an image, so a refused text shows up as a mismatch at
    // the caller.
    if (!assemble(&pool, text.c_str(), out)) return "<refused>";
    return std::string(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.size));
}

// The lines end in a carriage return and a newline, so the tests using this program also cover
// that line ending. The function ahead is not exported, and steps is the only global.
const char kBot[] =
    "#name \"main\"\r\n"
    "#include \"stdlib.h\"\r\n"
    "int steps;\r\n"
    "int ahead(int x) { return Map(x + 1, MyY()); }\r\n"
    "export void main() {\r\n"
    "    steps = steps + ahead(MyX());\r\n"
    "    MoveRight();\r\n"
    "}\r\n";

TEST_F(BuildCommand, WritesTheImageBesideTheSource) {
    std::string source = write("bot.qs", kBot);
    CliResult r = runCli({"build", source});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes = readFile(path("bot.img"));
    EXPECT_EQ(r.out, "ok " + std::to_string(bytes.size()) + " bytes\n");
    ImageView view;
    ASSERT_TRUE(view.open(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(view.header.globalCells, 1u);
    // The two exports are main and the generated _BOOT; ahead is not counted.
    EXPECT_EQ(view.header.exportCount, 2u);
    std::vector<std::string> hosts;
    for (uint32_t i = 0; i < view.header.hostCount; ++i) hosts.push_back(view.hostName(i));
    // The hosts appear in the order the code reaches them: ahead evaluates the argument MyY before
    // it calls Map, and main follows with MyX and MoveRight.
    EXPECT_EQ(hosts, (std::vector<std::string>{"$MYY", "$MAP", "$MYX", "$MOVERIGHT"}));

    std::string chosen = path("chosen.bin");
    r = runCli({"build", "--contest", "-o", chosen, source});
    EXPECT_EQ(r.status, 0) << r.err;
    // For a program within the limits --contest only checks; the image is the same byte for byte.
    EXPECT_EQ(readFile(chosen), bytes);
}

TEST_F(BuildCommand, AssemblyListingIsWhatWasAssembled) {
    std::string source = write("listing.qs", kBot);
    std::string image = path("listing.img");
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "-S --no-opt" : "-S");
        // The second round would otherwise find the image written by the first, and the check that
        // -S alone writes none would fail.
        std::remove(image.c_str());
        // -S alone writes no image into the source's directory.
        CliResult r =
            runCli(plain ? Args{"build", "-S", "--no-opt", source} : Args{"build", "-S", source});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(image), "");
        r = runCli(plain ? Args{"build", "-S", "--no-opt", "-o", image, source}
                         : Args{"build", "-S", "-o", image, source});
        EXPECT_EQ(r.status, 0) << r.err;
        // Standard output holds the assembly alone; the status line went beside it.
        EXPECT_EQ(r.out.rfind(".GLOBAL 1\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION _BOOT:\n", 0), 0u);
        std::string bytes = readFile(image);
        EXPECT_NE(r.err.find("ok " + std::to_string(bytes.size()) + " bytes\n"), std::string::npos);
        // The printed listing, assembled again separately, must give exactly the image the tool
        // wrote, with and without the optimiser.
        EXPECT_EQ(assembleText(r.out), bytes);
        // The compiler's push and pop of each value stays only without the optimiser.
        EXPECT_EQ(r.out.find("PUSH R1\nPOP R2\n") != std::string::npos, plain);
    }
    // Skips the three characters of "ok " and lets stoi stop at the next space, so "ok 140 bytes"
    // would give 140. The optimised image must be strictly smaller.
    EXPECT_LT(std::stoi(runCli({"build", source}).out.substr(3)),
              std::stoi(runCli({"build", "--no-opt", source}).out.substr(3)));
}

TEST_F(BuildCommand, CompileFailureNamesTheSourceLine) {
    struct Case {
        const char* name;
        std::string program;
        std::string where;  // expected on standard error
    };
    const std::string head = "#name \"main\"\n#include \"stdlib.h\"\n";
    const Case cases[] = {
        {"operator", head + "int a;\nexport void main() {\n    int b;\n    b = a +* 2;\n}\n",
         ":6: '*' not match error.\n"},
        {"after comments",
         head + "/* a comment\n   over three\n   lines */\n\n// and one more\nint a;\n"
                "export void main() {\n    a = 1 +* 2;\n}\n",
         ":10: '*' not match error.\n"},
        {"below a define", "#name \"main\"\n#define LIMIT 3\nint a;\nexport void main() {\n"
                           "    a = LIMIT;\n    a = LIMIT +* 1;\n}\n",
         ":6: '*' not match error.\n"},
        {"no name line", "int a;\n", ":1: the program must begin with the line #name \"main\"\n"},
        {"open quote", head + "int a;\n\nexport void main() {\n    a = 'x;\n}\n",
         ":6: a comment or a quoted text is not closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = write("fails.qs", c.program);
        std::string image = path("fails.img");
        // All cases share one image path, so it is cleared first and an empty read afterwards
        // means this run wrote nothing.
        std::remove(image.c_str());
        CliResult r = runCli({"build", source});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "compile failed\n");
        EXPECT_NE(r.err.find("ERROR:Compile terminated.\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(source + c.where), std::string::npos) << r.err;
        EXPECT_EQ(readFile(image), "");
        // With -S nothing reached the assembler: standard output stays empty.
        r = runCli({"build", "-S", source});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("compile failed\n", 0), 0u) << r.err;
    }
}

TEST_F(BuildCommand, AssemblyFailureNamesTheAssemblyLine) {
    std::string source = write("asm.qs",
                               "#name \"main\"\n#runtime thread 0\nexport int main() {"
                               " return 1; }\n");
    CliResult r = runCli({"build", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "assembly failed\n");
    EXPECT_NE(r.err.find(source + ": assembly line 3: "), std::string::npos) << r.err;
    // The listing is still printed when the assembler refuses it, and the failure line moves to
    // standard error.
    r = runCli({"build", "-S", source});
    EXPECT_NE(r.out.find(".THREAD 0\n"), std::string::npos);
    EXPECT_EQ(r.err.rfind("assembly failed\n", 0), 0u);

    // A function given a prototype but no body leaves its call without a label; the call is
    // traced back to its line through the comment that quotes the statement.
    source = write("asm.qs",
                   "#name \"main\"\nint helper(int a);\nexport void main() {\n"
                   "    int x;\n    x = 2;\n    helper(x + 1);\n}\n");
    r = runCli({"build", source});
    EXPECT_EQ(r.out, "assembly failed\n");
    EXPECT_NE(r.err.find(source + ":6: HELPER is called but never defined"), std::string::npos)
        << r.err;
}

TEST_F(BuildCommand, ContestLimitsInTheJoinPageOrder) {
    std::string many;
    // Enough repeated statements to push the image over the size limit, while the program stays
    // within the limits on globals and stack.
    for (int i = 0; i < 600; ++i) many += "    x = x + 1;\n";
    struct Case {
        const char* name;
        std::string program;
        const char* key;
        const char* sentence;  // the game's English text for the key
    };
    // The globals and stack cases go over by exactly one, 1025 against 1024 and 257 against 256,
    // so together with the program at the end of this test they fix where each limit lies.
    const Case cases[] = {
        // The string constant comes first although the globals are too many as well.
        {"constants", "int x[2000];\nexport void main() { string s; s = \"hi\"; }\n",
         "join.quarnscript limit", "Contest programs may not use string constants or memory blocks."},
        {"globals", "int x[1025];\nexport void main() { x[0] = 1; }\n", "join.heap overflow",
         "The program uses more than 1024 global cells."},
        {"stack", "#runtime stack 257\nexport void main() { }\n", "join.stack overflow",
         "The program needs more than 256 stack cells."},
        {"size", "int x;\nexport void main() {\n" + many + "}\n", "join.size too large",
         "The compiled program is larger than 32768 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = write("limits.qs", "#name \"main\"\n" + c.program);
        std::string image = path("limits.img");
        std::remove(image.c_str());
        CliResult r = runCli({"build", "--contest", source});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(c.key) + "\n");
        EXPECT_EQ(r.err, source + ": " + c.sentence + "\n");
        EXPECT_EQ(readFile(image), "");
        // With -S standard output belongs to the listing, so the key moves to standard error,
        // ahead of the sentence.
        r = runCli({"build", "--contest", "-S", source});
        EXPECT_EQ(r.err, std::string(c.key) + "\n" + source + ": " + c.sentence + "\n");
        // Outside the contest the same program builds.
        r = runCli({"build", source});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("ok ", 0), 0u);
    }
    // The limits themselves are allowed.
    std::string source = write("limits.qs",
                               "#name \"main\"\n#runtime stack 256\nint x[1024];\n"
                               "export void main() { x[1023] = 1; }\n");
    // Exactly 1024 cells and a stack of 256 must pass, and the program writes to the last cell,
    // index 1023.
    EXPECT_EQ(runCli({"build", "--contest", source}).status, 0);
}

TEST_F(BuildCommand, UnreadableInputAndUsage) {
    CliResult r = runCli({"build", path("missing.qs")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(runCli({"build", scratch.dir()}).status, 2);  // a directory

    // The file really exists, so the last usage case below can fail only because -o has no value
    // after it.
    std::string source = write("usage.qs", kBot);
    for (const Args& u : {Args{"build"}, Args{"build", "--fast", "x.qs"}, Args{"build", "-o"},
                          Args{"build", "a.qs", "b.qs"}, Args{"build", source, "-o"}}) {
        EXPECT_EQ(runCli(u).status, 64) << ::testing::PrintToString(u);
    }
    r = runCli({"build", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("build FILE [-S] [--no-opt] [--contest] [-g] [-o OUT]"), std::string::npos);

    // A zero byte in the text is refused rather than silently cutting the program.
    source = write("zero.qs", std::string(kBot) + std::string(1, '\0') + "x");
    r = runCli({"build", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "compile failed\n");
    EXPECT_NE(r.err.find(":9: the text holds a zero byte"), std::string::npos) << r.err;
}

}  // namespace
