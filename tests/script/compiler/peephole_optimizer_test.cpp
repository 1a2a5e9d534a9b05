/*
 * Pins down the assembly rewriting at two levels: whole texts through optimizeAssembly, and single
 * patterns through PatternReplace. The fixture's helpers load the input into a pooled string, run
 * the rewrite and hand back an ordinary string, so the table tests compare plain text. The last
 * two tests look at memory: blocks returned after a run, and the outcome when the pool is full.
 */
#include "script/compiler/peephole_optimizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PeepholeFixture : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    // The result is copied out before the pooled text is freed, so callers hold nothing from the
    // pool.
    std::string optimize(const std::string& input) {
        DynString text;
        EXPECT_TRUE(text.init(&pool));
        EXPECT_TRUE(text.set(input.c_str()));
        EXPECT_TRUE(optimizeAssembly(text));
        std::string result = text.text();
        text.free();
        return result;
    }
    // Returns the run's result code together with the text, since a pattern that does not apply
    // must give 0 and also leave the text as it was.
    std::pair<int32_t, std::string> replace(const std::string& input, const char* pattern,
                                            const char* replacement) {
        DynString text;
        EXPECT_TRUE(text.init(&pool));
        EXPECT_TRUE(text.set(input.c_str()));
        PatternReplace r;
        int32_t result = r.run(text, pattern, replacement);
        std::string out = text.text();
        text.free();
        return {result, out};
    }
};

TEST_F(PeepholeFixture, EveryRule) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Several rows guard against matching too much: "ADD R2,0.5" must not pass for adding 0, nor
    // "MUL R2,10" for multiplying by 1. Others need repeated work, such as three RET lines
    // shrinking to one.
    const Case cases[] = {
        {"SUB SP,0\nRET\n", "RET\n"},
        {"SUB R2,0\nADD R2,0\nNOP\n", "NOP\n"},
        {"ADD R2,0.5\nMUL R2,10\n", "ADD R2,0.5\nMUL R2,10\n"},
        {"MUL R1,1\nNOP\n", "NOP\n"},
        {"PUSH R1\nPOP R1\nNOP\n", "NOP\n"},
        {"PUSH R1\nPOP R2\n", "MOV R2,R1\n"},
        {"RET\nRET\n", "RET\n"},
        {"RET\nRET\nRET\n", "RET\n"},
        {"MOV R2,0\nFLT R2\n", "MOV R2,0.0\n"},
        {"PUSH R1\nMOV R2,LOCAL[3]\nPOP R1\n", "MOV R2,LOCAL[3]\n"},
        // The worked example: A=5; for a local at offset 1.
        {"MOV R2,5\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n",
         "MOV LOCAL[1],5\nMOV R1,LOCAL[1]\n"},
        {"MOV R1,GLOBAL[2]\nMOV R2,R1\n", "MOV R2,GLOBAL[2]\n"},
        {"MOV R1,5\nMOV R3,R2\n", "MOV R1,5\nMOV R3,R2\n"},
        {"NOP\nJMP L1\n", "NOP\nJMP L1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(optimize(c.input), c.expected) << c.input;
}

TEST_F(PeepholeFixture, PatternReplaceRules) {
    struct Case {
        const char* input;
        const char* pattern;
        const char* replacement;
        int32_t result;
        const char* expected;
    };
    // A slot captures text up to the literal that follows it. In "ab,ab;" slot 1 takes "ab" at the
    // comma and must meet "ab" again before the semicolon. In the "q:" row the last item has no
    // trailing blank, so it stays.
    const Case cases[] = {
        {"a,b a,c", "%1,%1", "X", 0, "a,b a,c"},         // bound slot must match again
        {"ab,ab;", "%1,%1;", "[%1]", 1, "[ab]"},
        {"x,y;", "%0,%0;", "Z", 1, "Z"},                 // slot 0 is a free wildcard
        {"aaa", "a", "aa", 1, "aaaaaa"},                 // inserted text not examined again
        {"k=1", "%123=", "", 0, "k=1"},                  // three digits end the operation
        {"k=1", "%16=", "", 0, "k=1"},                   // slot above 15
        {"k=1", "%=", "", 0, "k=1"},                     // no digit
        {"abc", "b%1;", "", 0, "abc"},                   // text ends while capturing
        {"q:1 q:2 q:", "q:%15 ", "<%15>", 1, "<1><2>q:"},
        {"A\nB\n", "A\n%2\n", "%2", 1, "B"},
    };
    for (const Case& c : cases) {
        auto [result, text] = replace(c.input, c.pattern, c.replacement);
        EXPECT_EQ(result, c.result) << c.pattern;
        EXPECT_EQ(text, c.expected) << c.pattern;
    }
}

TEST_F(PeepholeFixture, UnchangedTextAndNoLeaks) {
    uint32_t live = pool.liveCount;
    EXPECT_EQ(optimize("MOV R1,2\nADD R1,3\nRET\n"), "MOV R1,2\nADD R1,3\nRET\n");
    EXPECT_EQ(pool.liveCount, live);
}

// The input is full of PUSH and POP pairs that a rewrite would turn into MOV lines, so the
// optimiser has work that needs memory.
TEST_F(PeepholeFixture, ExhaustionFailsCleanly) {
    std::vector<uint8_t> small(512);
    MemoryPool tiny;
    tiny.create(small.data(), static_cast<uint32_t>(small.size()));
    DynString text;
    ASSERT_TRUE(text.init(&tiny));
    ASSERT_TRUE(text.set("PUSH R1\nPOP R2\nPUSH R3\nPOP R4\nPUSH R5\nPOP R6\nPUSH R7\nPOP R0\n"));
    // Fill the pool so that the rewrite cannot build its copy.
    while (tiny.allocate(8)) {
    }
    EXPECT_FALSE(optimizeAssembly(text));
    // A rewritten first pair would begin with "MOV R2,R1", so finding the PUSH still there shows
    // that the failed run left the start of the text alone.
    EXPECT_EQ(std::string(text.text()).substr(0, 8), "PUSH R1\n");
}

}  // namespace
