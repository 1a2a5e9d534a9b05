// The language guide's examples: every code block of docs/quarnscript.md marked as QuarnScript
// is a whole program that `ortivex-cli build` accepts; those that use no strings or memory
// blocks also meet the contest limits.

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

std::vector<Example> quarnScriptBlocks(const std::string& guide) {
    std::vector<Example> blocks;
    const std::string open = "```quarnscript\n";
    size_t at = 0;
    while ((at = guide.find(open, at)) != std::string::npos) {
        const size_t start = at + open.size();
        const size_t end = guide.find("\n```", start);
        if (end == std::string::npos) break;
        const int line = 2 + static_cast<int>(std::count(guide.begin(),
                                                         guide.begin() + static_cast<long>(at),
                                                         '\n'));
        blocks.push_back({line, guide.substr(start, end + 1 - start)});
        at = end + 4;
    }
    return blocks;
}

TEST_F(DocsExamples, EveryQuarnScriptBlockBuilds) {
    const std::string guide = readFile(ORTIVEX_SOURCE_DIR "/docs/quarnscript.md");
    ASSERT_FALSE(guide.empty());
    const std::vector<Example> blocks = quarnScriptBlocks(guide);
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

}  // namespace
