// What the toolchain tells a contestant when something fails: the line of the user's file with
// a caret, the source size the join page refuses, a reason for every load, start and read
// failure, the option that was not understood, per-command help, and assets found from any
// working directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "script/machine/bytecode_image.h"

namespace {

using namespace clitest;
using ToolchainMessages = CliTest;

const std::string kHead = "#name \"main\"\n#include \"stdlib.h\"\n";

// The program that must build. Its main is the MAIN that later messages list among the exports,
// and its final newline lets a test append a comment line without touching the code.
const char kProgram[] =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "int total;\n"
    "export int main() {\n"
    "    total = total + 2;\n"
    "    return total;\n"
    "}\n";

// The line after "FILE:LINE: MESSAGE" on standard error: the user's line, and the caret line.
std::vector<std::string> shownLines(const std::string& err, const std::string& located) {
    std::vector<std::string> lines;
    size_t at = err.find(located);
    // A message that is not found gives an empty list, so callers must check the size before
    // indexing; the test below does so with an assertion that prints the whole error text.
    if (at == std::string::npos) return lines;
    // Skips the rest of the message line. When the located text itself ends in a newline, this
    // finds that newline, and the next line is the first one shown.
    at = err.find('\n', at) + 1;
    for (int k = 0; k < 2 && at < err.size(); ++k) {
        size_t end = err.find('\n', at);
        lines.push_back(err.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST_F(ToolchainMessages, CompileFailureShowsTheUsersLine) {
    struct Case {
        const char* what;
        std::string program;
        std::string located;  // "LINE: MESSAGE" after the file name
        std::string line;     // the user's line as shown
        std::string caret;    // the caret line as shown; empty when none is drawn
    };
    const Case cases[] = {
        {"missing ; with a define above",
         kHead + "\n#define LIMIT 10\n\nint main() {\n    int a = 1\n    int b = LIMIT;\n"
                 "    return a + b;\n}\n",
         ":7: Unexpected opcode.", " 7 |     int a = 1",
         "   |              ^ a ';' is missing here: the statement runs on into the next line"},
        {"missing ; after an if body",
         kHead + "int main() {\n    int a;\n    a = 1;\n    if (a == 1)\n        a = 2\n"
                 "    return a;\n}\n",
         ":7: Unexpected opcode.", " 7 |         a = 2",
         "   |              ^ a ';' is missing here: the statement runs on into the next line"},
        {"undeclared name, line 28, defines above",
         kHead + "#define A 1\n#define B 2\n" + std::string(20, '\n') +
             "int main() {\n    int x;\n    x = A + B;\n    y = x; // y is not declared\n}\n",
         ":28: Function error.", " 28 |     y = x; // y is not declared", "    |     ^"},
        {"global without ; before a function using a macro",
         kHead + "#define STEP 2\nint a = 1\nint f() {\n    return STEP;\n}\n",
         ":4: Invalid expression.", " 4 | int a = 1",
         "   |          ^ a ';' is missing here: the statement runs on into the next line"},
        {"caret under a call, tabs kept", kHead + "int main() {\n\treturn  nothere(1);\n}\n",
         ":4: Function name undefined.", " 4 | \treturn  nothere(1);", "   | \t        ^"},
        {"a refused for header",
         kHead + "int main() {\n    for (int i = 0; i < 3; i++) { }\n    return 0;\n}\n",
         ":4: Function error.", " 4 |     for (int i = 0; i < 3; i++) { }", "   |          ^"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source = write("fails.qs", c.program);
        CliResult r = runCli({"build", source});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "compile failed\n");
        // The newline added to the located text makes the message end its line, so a longer
        // message with the same beginning does not match.
        std::vector<std::string> shown = shownLines(r.err, source + c.located + "\n");
        ASSERT_EQ(shown.size(), 2u) << r.err;
        EXPECT_EQ(shown[0], c.line) << r.err;
        if (!c.caret.empty()) {
            EXPECT_EQ(shown[1], c.caret) << r.err;
        }
        // The compiler's own last line ends the report; its respaced context is not shown.
        EXPECT_EQ(r.err.substr(r.err.size() - 26), "ERROR:Compile terminated.\n");
        // None of the programs contains this text, so finding it would mean that lines other than
        // the user's had reached the report.
        EXPECT_EQ(r.err.find("host void MoveLeft"), std::string::npos) << r.err;
    }
}

TEST_F(ToolchainMessages, FailureInTheCompileHeaderIsNamedSo) {
    // A macro of the program also changes the compile header it includes.
    std::string source = write("macro.qs",
                               "#name \"main\"\n#define x 5\n#include \"stdlib.h\"\n"
                               "int main() { return 0; }\n");
    CliResult r = runCli({"build", source});
    EXPECT_EQ(r.out, "compile failed\n");
    EXPECT_NE(r.err.find("stdlib.h:10: "), std::string::npos) << r.err;
    // The define stands before the include, so it also replaces the parameter x of Map with 5. The
    // report must still quote the header line as written, with x in it.
    EXPECT_NE(r.err.find(" 10 | host int Map(int x, int y);\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a #define of the program may have changed it"), std::string::npos);
}

TEST_F(ToolchainMessages, ByteOrderMarkIsSkipped) {
    std::string source = write("bom.qs", "\xEF\xBB\xBF" + std::string(kProgram));
    CliResult r = runCli({"build", source});
    EXPECT_EQ(r.status, 0) << r.err;
    source = write("bomfail.qs", "\xEF\xBB\xBF" + kHead + "int main() {\n    return q;\n}\n");
    r = runCli({"build", source});
    EXPECT_NE(r.err.find(source + ":4: Function error.\n 4 |     return q;\n"), std::string::npos)
        << r.err;
}

TEST_F(ToolchainMessages, ContestRefusesTheSourceSizeTheJoinPageRefuses) {
    // Padding in a comment keeps the program the same; only the file's size changes.
    std::string body = kProgram;
    // Returns text of exactly the given size: for 16384, the 107 bytes of kProgram and the two
    // slashes leave room for 16274 letters and the newline. The size must be larger than the body
    // and slashes together, because the subtraction is unsigned and would wrap.
    auto sized = [&](size_t bytes) {
        std::string text = body + "//";
        text += std::string(bytes - text.size() - 1, 'x') + "\n";
        return text;
    };
    std::string source = write("big.qs", sized(16384));
    CliResult r = runCli({"build", "--contest", source});
    EXPECT_EQ(r.status, 1);
    // Standard output carries the join page's short wording, while the exact limit is on standard
    // error. The sizes 16384 and 16383 test its two sides.
    EXPECT_EQ(r.out, "size too large(>32kb)\n");
    EXPECT_NE(r.err.find("16384 bytes; the join page loads sources of at most 16383 bytes"),
              std::string::npos)
        << r.err;
    // A refused source must leave no image content at the default output path.
    EXPECT_EQ(readFile(path("big.img")), "");
    source = write("fits.qs", sized(16383));
    r = runCli({"build", "--contest", source});
    EXPECT_EQ(r.status, 0) << r.err;
    // Outside the contest the size is no limit of its own.
    EXPECT_EQ(runCli({"build", write("big2.qs", sized(16384))}).status, 0);
}

TEST_F(ToolchainMessages, EveryLoadAndStartFailureNamesItsReason) {
    std::string source = write("prog.qs", kProgram);
    std::string image = path("prog.img");
    // Without -o the image takes the source's name with the extension .img, which is where the
    // next line reads it.
    ASSERT_EQ(runCli({"build", source}).status, 0);
    const std::string good = readFile(image);
    // The edits below index byte 56 and the last byte, so the image must reach past its header.
    ASSERT_GT(good.size(), imageHeaderSize);

    std::string badMagic = good;
    // The checksum is not recomputed after this change, yet the reason expected is the magic.
    badMagic[0] = 'X';
    std::string badSum = good;
    badSum[good.size() - 1] ^= 1;
    // A code size beyond the file, with a checksum that matches.
    std::string beyond = good;
    writeImageU32(reinterpret_cast<uint8_t*>(&beyond[56]), 0x10000);
    // Sealing has to follow the size change; an image sealed before it would carry a stale
    // checksum and could be refused for that instead of the size.
    sealImage(reinterpret_cast<uint8_t*>(beyond.data()), static_cast<uint32_t>(beyond.size()));

    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", "", "shorter than the 84-byte image header (the file is empty)"},
        {"a source", kProgram, "this is a QuarnScript source: build it first"},
        {"bad magic", badMagic, "bad magic"},
        {"checksum", badSum, "checksum mismatch"},
        {"size field", beyond, "a size field beyond the file: the code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = write("bad.img", c.bytes);
        // Both commands must give the same reason for the same bad file.
        for (const char* command : {"disasm", "run"}) {
            CliResult r = runCli({command, file});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "load failed\n");
            EXPECT_NE(r.err.find(file + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
    }

    // Ten bytes cannot hold even the 84-byte header, so loading fails before anything can start.
    CliResult r = runCli({"run", image, "--pool", "10"});
    EXPECT_EQ(r.out, "load failed\n");
    EXPECT_NE(r.err.find("pool too small for the image"), std::string::npos) << r.err;

    r = runCli({"run", image, "--export", "nothere"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "start failed\n");
    EXPECT_NE(r.err.find("no such export nothere (the image exports: _BOOT, MAIN)"),
              std::string::npos)
        << r.err;
    r = runCli({"run", image, "--thread", "4=MAIN"});
    EXPECT_EQ(r.out, "start failed\n");
    EXPECT_NE(r.err.find("thread 4 does not exist: the image has 1 thread"), std::string::npos);

    // An image without exports: nothing to start.
    write("empty.asm", ".GLOBAL 0\n");
    ASSERT_EQ(runCli({"asm", path("empty.asm")}).status, 0);
    // No export is named here, so the message also shows that run looks for MAIN by default.
    r = runCli({"run", path("empty.img")});
    EXPECT_EQ(r.out, "start failed\n");
    EXPECT_NE(r.err.find("no such export MAIN (the image exports: none)"), std::string::npos);
}

TEST_F(ToolchainMessages, CannotReadSaysWhy) {
    // Each command meets two unreadable paths, a directory that exists and a name that does not,
    // and must tell them apart.
    for (const char* command : {"build", "asm", "disasm", "run", "wav"}) {
        SCOPED_TRACE(command);
        CliResult r = runCli({command, scratch.dir()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot read " + scratch.dir() + ": not a regular file (a directory)"),
                  std::string::npos)
            << r.err;
        r = runCli({command, path("nothere.qs")});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot read " + path("nothere.qs") + ": no such file"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ToolchainMessages, UsageErrorsNameWhatWasWrong) {
    std::string source = write("prog.qs", kProgram);
    struct Case {
        Args args;
        std::string named;
    };
    // This test never writes x.img, a.qs or b.qs. Status 64 therefore also shows that the
    // arguments are refused before a missing file is reported, which would give 2.
    const Case cases[] = {
        {{"build", source, "--fast"}, "ortivex-cli: unknown option '--fast'\n"},
        {{"run", "x.img", "--budget"}, "ortivex-cli: option --budget needs a value\n"},
        {{"run", "x.img", "--ticks", "many"},
         "ortivex-cli: option --ticks takes a whole number, not 'many'\n"},
        {{"run", "x.img", "--pool", "0"}, "ortivex-cli: option --pool is out of range\n"},
        {{"build", "a.qs", "b.qs"}, "ortivex-cli: unexpected argument 'b.qs'\n"},
        {{"disasm"}, "ortivex-cli: an argument is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.status, 64);
        // Searching backwards from position 0 can match only at the start, so the specific
        // complaint must come first and the usage text after it.
        EXPECT_EQ(r.err.rfind(c.named, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: ortivex-cli " + c.args[0]), std::string::npos);
    }
}

TEST_F(ToolchainMessages, CommandHelpExplainsOptionsAndOutput) {
    struct Case {
        const char* command;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"build",
         {"-S ", "--no-opt", "--contest", "-o OUT", "ok N bytes", "compile failed",
          "size too large(>32kb)"}},
        {"run",
         {"--export NAME", "--pool BYTES", "result R", "thread T active A sleep S",
          "diagnostic TEXT", "start failed"}},
        {"asm", {"-o OUT", "ok N bytes", "assembly failed"}},
        {"disasm", {"ADDRESS: MNEMONIC OPERANDS", "load failed"}},
        {"json", {"not found", "cannot load"}},
        {"draw-demo", {"--font FILE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CliResult r = runCli({c.command, "--help"});
        // Requested help succeeds and goes to standard output, unlike the usage text after an
        // error, which goes to standard error.
        EXPECT_EQ(r.status, 0);
        for (const std::string& m : c.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m;
    }
}

TEST_F(ToolchainMessages, AssetsAreFoundBesideTheExecutable) {
    // Run from the scratch directory, where no assets directory is.
    CliResult r = scratch.run({"env", "-C", scratch.dir(), ORTIVEX_CLI, "draw-demo", "sheet.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(runCli({"png", path("sheet.png")}).out, "1200x800 format 10\n");
}

}  // namespace
