/*
 * Feeds small script sources to a set and checks which ones it stores, under what name and with
 * what cleaned text. A source must open with a quoted name line; comments may come before it, and
 * the text after it is stored without comments. Sets draw their memory from a pool over a fixed
 * region, so init has to follow the pool's creation and release has to come before the leak check.
 */
#include "script/compiler/source_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SourceSetTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 18);
    MemoryPool pool;
    SourceSet set;
    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ASSERT_TRUE(set.init(&pool));
    }
    void TearDown() override {
        set.release();
        // A set that kept a block after release would show here, including the sets the tests make
        // for themselves on the same pool.
        EXPECT_EQ(pool.liveCount, 0u);
    }
};

TEST_F(SourceSetTest, NameLineRules) {
    struct Case {
        const char* source;
        bool accepted;
        const char* name;
        const char* text;
    };
    // The directive ignores case but the name keeps its own. The name line needs its line end:
    // "only" with one gives an empty text, while "a" without one is refused. CRLF is stored as LF,
    // and the blank lines and indentation before "y" are dropped.
    const Case cases[] = {
        {"#name \"main\"\r\nint a;\r\n", true, "main", "int a;\n"},
        {"#NAME \"Main\"\nx", true, "Main", "x"},
        {"#name  \"two\"\n\n\n  y\n", true, "two", "y\n"},
        {"#name\t\"tab\"\nz", true, "tab", "z"},
        {"#name \"trail\"   \nw", true, "trail", "w"},
        {"// a comment first\n#name \"c\"\nq", true, "c", "q"},
        {"#name \"m\" // why\nbody", true, "m", "body"},
        {"#name \"only\"\n", true, "only", ""},
        // A last line comment without its line end is not a reason to refuse the file.
        {"#name \"e\"\nint a; // end", true, "e", "int a;\n"},
        {"#name\"main\"\nx", false, nullptr, nullptr},
        {"#name main\nx", false, nullptr, nullptr},
        {"#name \"a\" x\ny", false, nullptr, nullptr},
        {"#name \"a\"", false, nullptr, nullptr},
        {"name \"a\"\nx", false, nullptr, nullptr},
        {"int a;\n", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"#name \"open\nx", false, nullptr, nullptr},
        {"#name \"a\"\n/* never closed", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh set keeps the expected count at 0 or 1, whatever the earlier rows stored.
        SourceSet one;
        ASSERT_TRUE(one.init(&pool));
        EXPECT_EQ(one.addSource(c.source), c.accepted) << c.source;
        if (c.accepted) {
            ASSERT_EQ(one.count(), 1) << c.source;
            EXPECT_STREQ(one.entry(0)->name.text(), c.name) << c.source;
            EXPECT_STREQ(one.entry(0)->text.text(), c.text) << c.source;
            EXPECT_EQ(one.entry(0)->included, 0);
        } else {
            EXPECT_EQ(one.count(), 0) << c.source;
        }
        one.release();
    }
}

TEST_F(SourceSetTest, SecondSourceOfOneNameIsRefusedAndTheFirstKept) {
    ASSERT_TRUE(set.addSource("#name \"lib\"\nfirst"));
    EXPECT_FALSE(set.addSource("#name \"lib\"\nsecond"));
    // Names compare case-sensitively.
    EXPECT_TRUE(set.addSource("#name \"LIB\"\nthird"));
    ASSERT_EQ(set.count(), 2);
    EXPECT_STREQ(set.find("lib")->text.text(), "first");
    EXPECT_STREQ(set.find("LIB")->text.text(), "third");
    EXPECT_EQ(set.find("Lib"), nullptr);
}

TEST_F(SourceSetTest, CommentsGoAndQuotedTextStays) {
    // The block comment goes together with the line break inside it, leaving one space before B,
    // while the line break after the line comment stays.
    ASSERT_TRUE(set.addSource("#name \"k\"\nA = \"//x /* y */\"; /* gone\n */ B; // gone\nC"));
    EXPECT_STREQ(set.find("k")->text.text(), "A = \"//x /* y */\"; B;\nC");
}

TEST_F(SourceSetTest, ExhaustedPoolStoresNothing) {
    // 300000 bytes cannot fit in the region of 262144.
    std::string big = "#name \"big\"\n" + std::string(300000, 'x');
    EXPECT_FALSE(set.addSource(big.c_str()));
    EXPECT_EQ(set.count(), 0);
    EXPECT_TRUE(set.addSource("#name \"small\"\ny"));
}

}  // namespace
