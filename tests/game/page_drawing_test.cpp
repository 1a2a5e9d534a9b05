// Page lines cut to a width: fitPageText keeps the longest start that fits with "..." after it,
// never splits a character of more than one byte, and stays inside the buffer it is given.

#include "game/page_drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/text_draw.h"

namespace {

int32_t widthOf(const std::string& text) {
    return measureText(nullptr, text.c_str()).width;
}

std::string fitted(const char* text, int32_t maxWidth, int32_t size = kPageLineSize) {
    char out[kPageLineSize + 8];
    std::memset(out, 'X', sizeof out);
    fitPageText(nullptr, text, maxWidth, out, size);
    // Nothing written past the buffer's size.
    for (int32_t k = size; k < static_cast<int32_t>(sizeof out); ++k) EXPECT_EQ(out[k], 'X') << k;
    return out;
}

TEST(FitPageText, AWideTextLosesItsEndToDots) {
    const std::string row = "walker by a very patient tester";
    const int32_t whole = widthOf(row);
    struct Case {
        int32_t maxWidth;
        std::string expected;
    };
    const Case cases[] = {
        {whole, row},       // just fits: unchanged
        {whole + 50, row},  // room to spare
        {widthOf("walker by a..."), "walker by a..."},
        {widthOf("walker by a...") + 1, "walker by a..."},  // one pixel more is not a character
        {widthOf("w..."), "w..."},
        {widthOf("w...") - 1, "..."},  // nothing fits: the dots alone
        {0, "..."},
    };
    for (const Case& c : cases) {
        const std::string out = fitted(row.c_str(), c.maxWidth);
        EXPECT_EQ(out, c.expected) << c.maxWidth;
        if (out != "...") {
            EXPECT_LE(widthOf(out), c.maxWidth) << c.maxWidth;
        }
    }
    // The longest start: one character more would not fit.
    for (int32_t w = widthOf("w..."); w < whole; w += 7) {
        const std::string out = fitted(row.c_str(), w);
        ASSERT_GE(out.size(), 3u);
        const size_t kept = out.size() - 3;
        EXPECT_EQ(out.substr(kept), "...") << w;
        EXPECT_EQ(row.compare(0, kept, out, 0, kept), 0) << w;
        EXPECT_GT(widthOf(row.substr(0, kept + 1) + "..."), w) << w;
    }
}

TEST(FitPageText, ACutNeverSplitsATwoByteCharacter) {
    // "ab", two characters of two bytes each, "cdefgh".
    const char text[] =
        "ab\xC4\xE3\xBA\xC3"
        "cdefgh";
    const int32_t whole = widthOf(text);
    for (int32_t w = widthOf("a..."); w < whole; ++w) {
        const std::string out = fitted(text, w);
        ASSERT_GE(out.size(), 3u) << w;
        const size_t kept = out.size() - 3;
        // Before the dots: "a", "ab", both whole characters or more, never one lone byte.
        EXPECT_TRUE(kept <= 2 || kept == 4 || kept >= 6) << w << ": " << kept;
    }
}

TEST(FitPageText, TheBufferBoundsTheText) {
    // A text longer than the buffer is cut there, and says so with its dots.
    EXPECT_EQ(fitted("abcdefghijkl", 10000, 8), "abcd...");
    EXPECT_EQ(fitted("abc", 10000, 8), "abc");
    EXPECT_EQ(fitted("abcdefgh", 10000, 3), "");  // no room even for the dots
    EXPECT_EQ(fitted(nullptr, 100), "");
    char untouched = 'X';
    fitPageText(nullptr, "abc", 100, &untouched, 0);
    EXPECT_EQ(untouched, 'X');
}

}  // namespace
