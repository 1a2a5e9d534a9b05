/*
 * Tests the pool-backed string: how its capacity grows, what is left after a free or a failed
 * allocation, and its formatting and replacing. The fixture gives each test a fresh pool and a
 * string already initialised on it. Formatting is tested through two routes, into the string and
 * into a plain buffer of fixed size, with the same arguments, so that both must agree on the
 * length. The capacity counts the terminating zero, which explains the boundary values used here.
 */
#include "runtime/dyn_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StringFixture : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 16);
    MemoryPool pool;
    DynString s;
    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        // The pool must be created first, because init already takes the string's first block from
        // it.
        ASSERT_TRUE(s.init(&pool));
    }
};

TEST_F(StringFixture, GrowthRules) {
    EXPECT_EQ(s.capacity, 16);
    EXPECT_STREQ(s.text(), "");
    // 15 characters and the terminator fill the 16 bytes exactly, so nothing grows until one more
    // character is added.
    ASSERT_TRUE(s.append("123456789012345"));
    EXPECT_EQ(s.capacity, 16);
    ASSERT_TRUE(s.appendChar('x'));
    EXPECT_EQ(s.capacity, 32);
    EXPECT_EQ(s.length, 16);

    DynString t;
    ASSERT_TRUE(t.init(&pool));
    ASSERT_TRUE(t.set(std::string(31, 'a').c_str()));
    EXPECT_EQ(t.capacity, 32);
    // 32 characters need 33 bytes with the terminator, one more than the present block, so the
    // capacity doubles to 64.
    ASSERT_TRUE(t.set(std::string(32, 'b').c_str()));
    EXPECT_EQ(t.capacity, 64);
    EXPECT_EQ(t.length, 32);
}

TEST_F(StringFixture, FreeKeepsPoolForReuse) {
    s.free();
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.capacity, 0);
    // The string still knows its pool after free. The new block is sized by the text alone, 5 + 1
    // = 6 bytes rounded up to 8, not by the 16 that init gives.
    ASSERT_TRUE(s.append("again"));
    EXPECT_STREQ(s.text(), "again");
    EXPECT_EQ(s.capacity, 8);

    // A freed string takes an empty text or one byte like any other: the growth rule gives it
    // a block of capacity 2. A null text is an empty one and changes nothing.
    s.free();
    EXPECT_TRUE(s.append(nullptr));
    EXPECT_EQ(s.buffer, nullptr);
    ASSERT_TRUE(s.append(""));
    EXPECT_EQ(s.capacity, 2);
    EXPECT_STREQ(s.text(), "");
    s.free();
    ASSERT_TRUE(s.appendChar('q'));
    EXPECT_EQ(s.capacity, 2);
    EXPECT_STREQ(s.text(), "q");
}

TEST_F(StringFixture, AppendCharOfZeroKeepsTheLength) {
    ASSERT_TRUE(s.set("abc"));
    ASSERT_TRUE(s.appendChar('\0'));
    EXPECT_EQ(s.length, 3);
    EXPECT_STREQ(s.text(), "abc");
    // The zero was not counted, so the next character goes right after "abc" rather than behind a
    // hidden terminator.
    ASSERT_TRUE(s.appendChar('d'));
    EXPECT_STREQ(s.text(), "abcd");
}

TEST_F(StringFixture, ExhaustionLeavesNoBuffer) {
    // Larger than the whole 64 KiB region, so the request must fail. The block that init took is
    // given up as well.
    std::string big(70000, 'z');
    EXPECT_FALSE(s.set(big.c_str()));
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.length, 0);
}

TEST_F(StringFixture, FormatPlaceholdersAndPrecision) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // A precision stays in force for later placeholders: in "%1.2%2" the integer ignores it, but
    // 3.14159 is then written as 3.14. Without one, floats get three decimals. A point with no
    // digit after it is plain text, and so are %0, %9 and a lone percent sign.
    const std::vector<Case> cases = {
        {"MOV R2,%1.7\n", {FormatArg(1.5f)}, "MOV R2,1.5000000\n"},
        {"%1.7 %2", {FormatArg(0.25f), FormatArg(2.5f)}, "0.2500000 2.5000000"},
        {"%1 %2", {FormatArg(2.71828f), FormatArg(-0.5f)}, "2.718 -0.500"},
        {"%9 %0 %", {}, "%9 %0 %"},
        {"%%1", {FormatArg("x")}, "%x"},
        {"a%1.b", {FormatArg(3)}, "a3.b"},
        {"%1.2%2", {FormatArg(7), FormatArg(3.14159f)}, "73.14"},
        {"[%1]", {FormatArg(static_cast<const char*>(nullptr))}, "[]"},
        {"%3%2%1", {FormatArg(1), FormatArg("two"), FormatArg(-3)}, "-3two1"},
    };
    for (const Case& c : cases) {
        FormatArg args[8];
        // Formatting takes a plain array, so the row's arguments are copied in and the remaining
        // slots stay default-constructed.
        for (size_t i = 0; i < c.args.size(); ++i) args[i] = c.args[i];
        ASSERT_TRUE(s.formatArgs(c.format, args));
        EXPECT_STREQ(s.text(), c.expected) << c.format;
        // With no buffer the call only measures, and the length leaves out the terminator.
        EXPECT_EQ(formatIntoArgs(nullptr, 0, c.format, args),
                  static_cast<int32_t>(std::string(c.expected).size()));
    }
}

TEST_F(StringFixture, UnknownTagStopsFormatting) {
    FormatArg args[8];
    args[0] = FormatArg::raw(7, 1);
    // The call still returns true, so success alone does not show that text was produced.
    ASSERT_TRUE(s.formatArgs("abc%1def", args));
    EXPECT_STREQ(s.text(), "");
    EXPECT_EQ(formatIntoArgs(nullptr, 0, "abc%1", args), 0);
    // Writing stops at the argument: the result is 0 and the bytes before it stay.
    char buffer[16];
    EXPECT_EQ(formatIntoArgs(buffer, sizeof buffer, "abc%1def", args), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(StringFixture, FormatIntoBufferStopsBeforeAPieceThatDoesNotFit) {
    char buffer[260];
    EXPECT_EQ(formatInto(buffer, sizeof buffer, "database/%1", 12), 11);
    EXPECT_STREQ(buffer, "database/12");
    char small[8];
    // The argument would need 2 + 7 characters and a terminator in 8 bytes. It is left out whole,
    // and the "cd" after it is not tried although it would fit.
    EXPECT_EQ(formatInto(small, sizeof small, "ab%1cd", "toolong"), 2);
    EXPECT_STREQ(small, "ab");
    // Literal text is cut by the character instead: after "abxyzw" there is room for 'c' and the
    // terminator, but not for 'd'.
    EXPECT_EQ(formatInto(small, sizeof small, "ab%1cd", "xyzw"), 7);
    EXPECT_STREQ(small, "abxyzwc");
}

TEST_F(StringFixture, AppendFormat) {
    ASSERT_TRUE(s.set("PUSH "));
    ASSERT_TRUE(s.appendFormat("LOCAL[%1]\n", -2));
    EXPECT_STREQ(s.text(), "PUSH LOCAL[-2]\n");
}

TEST_F(StringFixture, ReplaceAllAndRange) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    // Matches are taken from the left without overlap, so "aaaa" holds two of "aa", not three. A
    // pattern longer than the text matches nothing.
    const Case all[] = {{"aabab", "ab", "x", "axx"},
                        {"abc", "abcd", "x", "abc"},
                        {"aaaa", "aa", "b", "bb"},
                        {"x.y.z", ".", "::", "x::y::z"}};
    for (const Case& c : all) {
        ASSERT_TRUE(s.set(c.text));
        s.replaceAll(c.pattern, c.replacement);
        EXPECT_STREQ(s.text(), c.expected);
    }
    struct RangeCase {
        int32_t first, last;
        const char* expected;
    };
    // Both ends are included, so 2 to 3 replaces "cd". A reversed range, or one ending at 6 when
    // the last index is 5, changes nothing; it is not clamped.
    const RangeCase ranges[] = {
        {2, 3, "abZef"}, {3, 2, "abcdef"}, {2, 6, "abcdef"}, {0, 5, "Z"}, {5, 5, "abcdeZ"}};
    for (const RangeCase& r : ranges) {
        ASSERT_TRUE(s.set("abcdef"));
        s.replaceRange(r.first, r.last, "Z");
        EXPECT_STREQ(s.text(), r.expected);
    }
}

}  // namespace
