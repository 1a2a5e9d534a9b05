// The language guide's examples: every code block of docs/quarnscript.md marked as QuarnScript
// is a whole program that `ortivex-cli build` accepts; those that use no strings or memory
// blocks also meet the contest limits.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

struct CliResult {
    std::string output;
    int status;
};

CliResult build(const std::string& arguments) {
    const std::string command = std::string(ORTIVEX_CLI) + " build " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CliResult result{"", -1};
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(DocsExamples, EveryQuarnScriptBlockBuilds) {
    const std::string guide = readFile(ORTIVEX_SOURCE_DIR "/docs/quarnscript.md");
    ASSERT_FALSE(guide.empty());
    const std::vector<Example> blocks = quarnScriptBlocks(guide);
    EXPECT_GE(blocks.size(), 10u);
    const std::string source = ::testing::TempDir() + "ortivex_guide_example.qs";
    const std::string image = ::testing::TempDir() + "ortivex_guide_example.img";
    for (const Example& block : blocks) {
        SCOPED_TRACE("docs/quarnscript.md:" + std::to_string(block.line));
        std::ofstream(source, std::ios::binary) << block.text;
        const bool constants = block.text.find("string") != std::string::npos ||
                               block.text.find("memory") != std::string::npos;
        CliResult r = build((constants ? "" : "--contest ") + source + " -o " + image);
        EXPECT_EQ(r.status, 0) << block.text << r.output;
        EXPECT_EQ(r.output.rfind("ok ", 0), 0u) << r.output;
    }
}

}  // namespace
