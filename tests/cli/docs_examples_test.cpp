// The guides' examples: every code block of docs/quarnscript.md marked as QuarnScript is a whole
// program that `ortivex-cli build` accepts, and those that use no strings or memory blocks also
// meet the contest limits; every block of docs/assembly.md marked as assembly assembles, and
// the transcript after it shows what `run` prints for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace {

using namespace clitest;
using DocsExamples = CliTest;

struct Example {
    int line;  // where the block starts in the guide
    std::string text;
};

std::vector<Example> codeBlocks(const std::string& guide, const std::string& language) {
    std::vector<Example> blocks;
    const std::string open = "```" + language + "\n";
    size_t at = 0;
    while ((at = guide.find(open, at)) != std::string::npos) {
        const size_t start = at + open.size();
        const size_t end = guide.find("\n```", start);
        if (end == std::string::npos) break;
        const int line = 2 + static_cast<int>(std::count(
                                 guide.begin(), guide.begin() + static_cast<long>(at), '\n'));
        blocks.push_back({line, guide.substr(start, end + 1 - start)});
        at = end + 4;
    }
    return blocks;
}

TEST_F(DocsExamples, EveryQuarnScriptBlockBuilds) {
    const std::string guide = readFile(ORTIVEX_SOURCE_DIR "/docs/quarnscript.md");
    ASSERT_FALSE(guide.empty());
    const std::vector<Example> blocks = codeBlocks(guide, "quarnscript");
    EXPECT_GE(blocks.size(), 10u);
    const std::string image = path("example.img");
    for (const Example& block : blocks) {
        SCOPED_TRACE("docs/quarnscript.md:" + std::to_string(block.line));
        const std::string source = write("example.qs", block.text);
        const bool constants = block.text.find("string") != std::string::npos ||
                               block.text.find("memory") != std::string::npos;
        CliResult r = runCli(constants ? Args{"build", source, "-o", image}
                                       : Args{"build", "--contest", source, "-o", image});
        EXPECT_EQ(r.status, 0) << block.text << r.err;
        // Nothing beside the status line: no note on standard error either.
        EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The lines of the transcript block right after position at that the tool prints ("ok",
// "print", "result", "ticks"), in order.
std::vector<std::string> transcriptLines(const std::string& guide, size_t at) {
    std::vector<std::string> lines;
    const size_t open = guide.find("```\n$ ", at);
    if (open == std::string::npos) return lines;
    const size_t end = guide.find("\n```", open + 4);
    size_t line = guide.find('\n', open + 4) + 1;
    while (line < end) {
        const size_t next = guide.find('\n', line);
        const std::string text = guide.substr(line, next - line);
        for (const char* start : {"ok ", "print ", "result ", "ticks "}) {
            if (text.rfind(start, 0) == 0) lines.push_back(text);
        }
        line = next + 1;
    }
    return lines;
}

TEST_F(DocsExamples, EveryAssemblyBlockAssemblesAndRunsAsShown) {
    const std::string guide = readFile(ORTIVEX_SOURCE_DIR "/docs/assembly.md");
    ASSERT_FALSE(guide.empty());
    const std::vector<Example> blocks = codeBlocks(guide, "asm");
    EXPECT_GE(blocks.size(), 2u);
    size_t searchFrom = 0;
    for (const Example& block : blocks) {
        SCOPED_TRACE("docs/assembly.md:" + std::to_string(block.line));
        const size_t at = guide.find(block.text, searchFrom);
        searchFrom = at + block.text.size();
        const std::string source = write("example.asm", block.text);
        CliResult r = runCli({"asm", source});
        EXPECT_EQ(r.status, 0) << r.err;
        // The run the transcript shows: the command line after "run IMAGE" gives the options.
        const size_t command = guide.find("ortivex-cli run ", searchFrom);
        const size_t commandEnd = guide.find('\n', command);
        Args run{"run", path("example.img")};
        std::string options = guide.substr(command, commandEnd - command);
        options = options.substr(options.find(".img") + 4);
        for (size_t p = 0; p < options.size();) {
            while (p < options.size() && options[p] == ' ') ++p;
            size_t q = options.find(' ', p);
            if (q == std::string::npos) q = options.size();
            if (q > p) run.push_back(options.substr(p, q - p));
            p = q;
        }
        CliResult ran = runCli(run);
        EXPECT_EQ(ran.status, 0) << ran.err;
        for (const std::string& expected : transcriptLines(guide, searchFrom)) {
            if (expected.rfind("ok ", 0) == 0) {
                EXPECT_EQ(r.out, expected + "\n");
            } else {
                EXPECT_NE(ran.out.find(expected + "\n"), std::string::npos) << expected;
            }
        }
    }
}

// The guide's failing example and the transcript after it: the report as the tool prints it.
TEST_F(DocsExamples, TheFailureTranscriptIsWhatTheToolPrints) {
    const std::string guide = readFile(ORTIVEX_SOURCE_DIR "/docs/quarnscript.md");
    const size_t section = guide.find("## Reading a failure");
    ASSERT_NE(section, std::string::npos);
    const size_t program = guide.find("```\n", section) + 4;
    const std::string text = guide.substr(program, guide.find("```", program) - program);
    const size_t transcript = guide.find("```\n$ ortivex-cli build bad.qs\n", program);
    ASSERT_NE(transcript, std::string::npos);
    const size_t shownStart = guide.find('\n', transcript + 4) + 1;
    const std::string shown = guide.substr(shownStart, guide.find("```", shownStart) - shownStart);
    const std::string source = write("bad.qs", text);
    CliResult r = runCli({"build", source});
    EXPECT_EQ(r.status, 1);
    std::string printed = r.out + r.err;
    // The guide writes the file's name as given on the command line.
    for (size_t at; (at = printed.find(source)) != std::string::npos;) {
        printed.replace(at, source.size(), "bad.qs");
    }
    EXPECT_EQ(printed, shown);
}

}  // namespace
