/*
 * Tests the conversions between numbers and text in both directions, the checks that classify a
 * text as an integer or a float, and the small string and memory helpers. Most tests are tables of
 * input and expected output, with the text in the failure message. The writers are tested for both
 * the text left in the buffer and the returned length, since the two can disagree: a value that
 * cannot be written as digits leaves "NaN" but returns 0.
 */
#include "runtime/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/byte_utils.h"

namespace {

TEST(Conversion, TextToInt) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Parsing skips leading spaces but not a tab, and stops at the first character that is not a
    // digit. 2147483648 is one above INT32_MAX and comes out as INT32_MIN.
    const Case cases[] = {{"  -42abc", -42}, {"+7", 7}, {"abc", 0},
                          {"2147483648", INT32_MIN}, {"\t5", 0}, {"-0", 0}};
    for (const Case& c : cases) EXPECT_EQ(textToInt(c.text), c.value) << c.text;
}

TEST(Conversion, TextToFloat) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {{"3.25", 3.25f}, {"-0.5", -0.5f}, {"25e-1", 2.5f},
                          {"12", 12.0f},   {"1e+3", 1000.0f}, {"+2.5", 2.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(textToFloat(c.text), c.value) << c.text;
}

TEST(Conversion, IntToText) {
    char buffer[12];
    // The longest result has 11 characters and needs a twelfth byte for the terminator, which is
    // why a size of 11 is refused below with 0.
    EXPECT_EQ(intToText(INT32_MIN, buffer, 12), 11);
    EXPECT_STREQ(buffer, "-2147483648");
    EXPECT_EQ(intToText(INT32_MIN, buffer, 11), 0);
    EXPECT_EQ(intToText(0, buffer, 2), 1);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(intToText(5, buffer, 0), 0);
    EXPECT_EQ(intToText(1234, buffer, 12), 4);
    EXPECT_STREQ(buffer, "1234");
}

TEST(Conversion, FloatToTextTruncates) {
    struct Case {
        float value;
        int32_t decimals;
        const char* text;
    };
    // Digits beyond the requested ones are dropped: 1.0625 with three decimals gives 1.062, where
    // rounding half up would give 1.063. With zero decimals the point is left out too, and -0.5
    // keeps its sign although its whole part is zero.
    const Case cases[] = {{1.0625f, 3, "1.062"}, {0.25f, 3, "0.250"},   {1.0f, 0, "1"},
                          {3.14159f, 2, "3.14"}, {2.71828f, 3, "2.718"}, {-0.5f, 3, "-0.500"},
                          {-2.5f, 1, "-2.5"},    {100.0f, 3, "100.000"}, {0.0f, 2, "0.00"}};
    for (const Case& c : cases) {
        char buffer[64];
        int32_t n = floatToText(c.value, buffer, sizeof buffer, c.decimals);
        EXPECT_STREQ(buffer, c.text) << c.value;
        EXPECT_EQ(n, static_cast<int32_t>(std::string(c.text).size()));
    }
    char buffer[64];
    EXPECT_EQ(floatToText(std::nanf(""), buffer, sizeof buffer, 3), 0);
    EXPECT_STREQ(buffer, "NaN");
    EXPECT_EQ(floatToText(1e20f, buffer, sizeof buffer, 3), 0);
    EXPECT_STREQ(buffer, "NaN");
    // No room for the point and fraction: the whole part alone.
    char small[4];
    EXPECT_EQ(floatToText(12.5f, small, sizeof small, 3), 2);
    EXPECT_STREQ(small, "12");
}

TEST(Conversion, NumberClassification) {
    struct Case {
        const char* text;
        bool isInt, isFloat;
    };
    // No row is both: a point makes a text a float and rules out an integer. An exponent needs its
    // sign, so "1e+5" counts as an integer and "1e5" as neither.
    const Case cases[] = {{"12", true, false},  {"-3", true, false},   {"1e+5", true, false},
                          {"1.5", false, true}, {"12a", false, false}, {"-0.25", false, true},
                          {"15", true, false},  {"1.2.3", false, false}, {"", false, false},
                          {"x1", false, false}, {"1e5", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(isIntText(c.text), c.isInt) << c.text;
        EXPECT_EQ(isFloatText(c.text), c.isFloat) << c.text;
    }
}

TEST(ByteUtils, StringsAndMemory) {
    char text[16] = "hello world";
    EXPECT_EQ(stringFind(text, "wor"), text + 6);
    EXPECT_EQ(stringFind(text, ""), text);
    EXPECT_EQ(stringFind("", "a"), nullptr);
    EXPECT_EQ(stringFind(text, "xyz"), nullptr);
    // The numbers are the ends of the part that is kept, both included: characters 2 to 8 of
    // "hello world" are "llo wor".
    stringCut(text, 8, 2);
    EXPECT_STREQ(text, "llo wor");
    stringCut(text, -5, 100);
    EXPECT_STREQ(text, "llo wor");
    EXPECT_EQ(stringLength(nullptr), 0);
    char buf[16] = "ab";
    stringConcat(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(stringEqual("x", "x"));
    EXPECT_FALSE(stringEqual("x", "xy"));

    char overlap[] = "0123456789";
    // Source and destination overlap with the destination higher. A plain copy from the front
    // would overwrite bytes 2 to 5 before reading them; the second call tests the opposite
    // direction.
    memoryMove(overlap + 2, overlap, 6);
    EXPECT_STREQ(overlap, "0101234589");
    memoryMove(overlap, overlap + 2, 6);
    EXPECT_STREQ(overlap, "0123454589");
    // A null pointer compares as unequal even for zero bytes.
    EXPECT_FALSE(memoryEqual(nullptr, overlap, 0));
    EXPECT_TRUE(memoryEqual("abc", "abd", 2));
    // The first argument lands in the top byte and the other three follow in reverse, so the
    // second one ends up lowest.
    EXPECT_EQ(packColor(0x11, 0x22, 0x33, 0x44), 0x11443322u);
}

}  // namespace
