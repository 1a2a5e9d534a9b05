// Text: the nine alignments, measuring and drawing with the built-in font and with a font
// module built by the test.

#include "graphics/text_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/builtin_font.h"

namespace {

// Checks how text is measured, aligned and drawn, with a null font standing for the built-in 8 x
// 16 glyphs. The layout tests draw a string with drawText() on one surface, place the same glyphs
// one by one at hand-worked positions on a second, and compare the two pixel by pixel. That relies
// on the single-glyph functions, which have tests of their own against the glyph table and the
// coverage values. FontTextTest adds a small font, assembled in memory and loaded after the base
// SetUp has created the pool.
constexpr Color white = 0xFFFFFFFF;

TEST(TextAlignTest, NineCodesAndTheDefault) {
    // The code modulo 3 picks no, half or full width to subtract, and the code divided by 3 does
    // the same for height. For code 4 and a 16 x 15 box, 50 - 8 = 42 and 50 - 7 = 43.
    const struct {
        int32_t code, x, y;
    } cases[] = {{0, 50, 50}, {1, 42, 50}, {2, 34, 50},  {3, 50, 43},
                 {4, 42, 43}, {5, 34, 43}, {6, 50, 35},  {7, 42, 35},
                 {8, 34, 35}, {9, 50, 50}, {-1, 50, 50}, {INT32_MIN, 50, 50}};
    for (auto& c : cases) {
        int32_t x = 50, y = 50;
        alignBox(c.code, TextSize{16, 15}, x, y);
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
    int32_t x = 0, y = 0;
    alignBox(4, TextSize{-7, 7}, x, y);  // halves truncate toward zero
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -3);
}

TEST(BuiltinFontTest, Measure) {
    // Each line break adds 19 and a last line with visible characters 15, so "a\r\nb", where both
    // control characters break, is 19 + 19 + 15 = 53 high. A lone space has width but no height,
    // and the two bytes above 0x7F add no width.
    const struct {
        const char* text;
        int32_t width, height;
    } cases[] = {{"ab", 16, 15},     {"a b", 24, 15},        {" ", 8, 0},
                 {"ab\ncd", 16, 34}, {"a\r\nb", 8, 53},      {"\n", 0, 19},
                 {"", 0, 0},         {"x\xc4\xe3y", 16, 15}, {"abc\nd", 24, 34}};
    for (auto& c : cases) {
        TextSize size = measureText(nullptr, c.text);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
    TextSize none = measureText(nullptr, nullptr);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

struct TextDrawTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(4 << 20);
    MemoryPool pool;
    Surface surface;
    Surface expected;

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ASSERT_TRUE(surface.create(&pool, 200, 160));
        ASSERT_TRUE(expected.create(&pool, 200, 160));
    }
    // ASSERT leaves this helper at the first differing pixel, which keeps one misplaced glyph from
    // printing a failure for each of its pixels. The bounds of surface serve for both because
    // SetUp makes them the same size.
    void expectSame() {
        for (int32_t y = 0; y < surface.height; ++y) {
            for (int32_t x = 0; x < surface.width; ++x) {
                ASSERT_EQ(surface.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            }
        }
    }
    int touched() const {
        int n = 0;
        for (int32_t y = 0; y < surface.height; ++y) {
            for (int32_t x = 0; x < surface.width; ++x) n += surface.pixel(x, y) != 0;
        }
        return n;
    }
};

TEST_F(TextDrawTest, BuiltinGlyphFollowsTheTable) {
    drawBuiltinGlyph(surface, 10, 20, 'A', white);
    // The table begins at the space, 0x20, with 16 bytes to a glyph, one per row. 'A' is 0x41, so
    // its rows start at 33 * 16 = 528.
    const uint8_t* rows = builtinFontGlyphs + ('A' - 0x20) * 16;
    int bits = 0;
    for (int32_t row = 0; row < 16; ++row) {
        for (int32_t column = 0; column < 8; ++column) {
            // The highest bit is the leftmost column.
            bool set = (rows[row] & (0x80 >> column)) != 0;
            bits += set;
            EXPECT_EQ(surface.pixel(10 + column, 20 + row), set ? white : 0u);
        }
    }
    // Without a minimum, an empty table entry would match an empty drawing and pass.
    EXPECT_GT(bits, 20);
    EXPECT_EQ(touched(), bits);
    // Space and control characters draw nothing; 0x7F and up draw a solid block.
    surface.fillRaw(0, 0, 199, 159, 0);
    for (uint8_t ch : {uint8_t(' '), uint8_t('\t'), uint8_t(1)}) {
        drawBuiltinGlyph(surface, 0, 0, ch, white);
    }
    EXPECT_EQ(touched(), 0);
    drawBuiltinGlyph(surface, 3, 4, 0xC4, white);
    // The block starts at (3, 4), so its last pixel is (3 + 7, 4 + 15) = (10, 19).
    EXPECT_EQ(touched(), 8 * 16);
    EXPECT_EQ(surface.pixel(10, 19), white);
}

TEST_F(TextDrawTest, EveryPrintableBuiltinGlyphHasInk) {
    for (int ch = 0x21; ch <= 0x7E; ++ch) {
        const uint8_t* rows = builtinFontGlyphs + (ch - 0x20) * 16;
        int ink = 0;
        for (int row = 0; row < 16; ++row) ink |= rows[row];
        EXPECT_NE(ink, 0) << char(ch);
    }
    for (int row = 0; row < 16; ++row) EXPECT_EQ(builtinFontGlyphs[row], 0);  // space
}

TEST_F(TextDrawTest, BuiltinTextIsAlignedAndBrokenIntoLines) {
    // "Hi" measures 16 x 15, and centring at (100, 100) puts its corner at (100 - 8, 100 - 7) =
    // (92, 93).
    drawText(surface, nullptr, 100, 100, 4, "Hi", white);
    drawBuiltinGlyph(expected, 92, 93, 'H', white);
    drawBuiltinGlyph(expected, 100, 93, 'i', white);
    expectSame();

    surface.fillRaw(0, 0, 199, 159, 0);
    expected.fillRaw(0, 0, 199, 159, 0);
    // The corner is (60 - 24, 80 - 34) = (36, 46), and the second line starts 19 lower, at 65.
    // Lines begin at the left of the box even when they are shorter than the widest.
    drawText(surface, nullptr, 60, 80, 8, "ab\ncde", white);  // 24 x 34 box
    drawBuiltinGlyph(expected, 36, 46, 'a', white);
    drawBuiltinGlyph(expected, 44, 46, 'b', white);
    drawBuiltinGlyph(expected, 36, 65, 'c', white);
    drawBuiltinGlyph(expected, 44, 65, 'd', white);
    drawBuiltinGlyph(expected, 52, 65, 'e', white);
    expectSame();

    surface.fillRaw(0, 0, 199, 159, 0);
    drawText(surface, nullptr, 10, 10, 0, nullptr, white);
    drawText(surface, nullptr, 10, 10, 0, "hidden", 0x00FFFFFF);
    EXPECT_EQ(touched(), 0);
}

// A font module with three glyphs: 'A' (4 x 5, bearing y 8), 'g' (3 x 6, bearing y 3) and
// 'W' (10 x 2, the widest); advances 5, 4 and 11.
struct FontTextTest : TextDrawTest {
    FontModule font;
    std::vector<uint8_t> data;

    // Appends one glyph record: the four magic bytes, seven 32-bit numbers in little-endian order,
    // then one coverage byte per pixel, row by row.
    void addRecord(uint32_t code, int32_t bearingX, int32_t bearingY, int32_t advance,
                   int32_t width, int32_t height) {
        const char magic[] = "QNFM";
        // Four bytes are taken so that the string's terminating zero stays out of the record.
        data.insert(data.end(), magic, magic + 4);
        for (int32_t v :
             {0, static_cast<int32_t>(code), bearingX, bearingY, advance, width, height}) {
            for (int i = 0; i < 4; ++i) {
                // The shift is done on the unsigned value, so a bearing of -1 is written as four
                // 0xFF bytes.
                data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
            }
        }
        // Coverage rises along each row: 51, 102, ... so that scaling is visible.
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) data.push_back(static_cast<uint8_t>(51 * (x + 1)));
        }
    }
    void SetUp() override {
        TextDrawTest::SetUp();
        addRecord('A', 1, 8, 5, 4, 5);
        addRecord('g', 0, 3, 4, 3, 6);
        addRecord('W', -1, 8, 11, 10, 2);
        font.init(&pool);
        ASSERT_TRUE(font.load(data.data(), static_cast<int32_t>(data.size())));
        // These three equal the largest bearing y, height and width among the records, and the
        // expected sizes below are worked out from them.
        ASSERT_EQ(font.ascent, 8);
        ASSERT_EQ(font.lineHeight, 6);
        ASSERT_EQ(font.maxWidth, 10);
    }
};

TEST_F(FontTextTest, Measure) {
    const struct {
        const char* text;
        int32_t width, height;
    } cases[] = {
        {"   ", 15, 0},     // spaces only: count x max width / 2, no height
        {"A", 5, 5},        // ascent - bearing y + height = 0 + 5
        {"g", 4, 11},       // 8 - 3 + 6
        {"Ag W", 25, 11},   // 5 + 4 + 5 + 11
        {"A\nA", 5, 11},    // second line one line height down
        {"Ag\nW", 11, 11},  // the widest line, the deepest glyph
        {"A\r?", 5, 5},     // codes without a glyph take no room
        {"??", 0, 0},      {"", 0, 0},
    };
    // In "Ag\nW" the first line is 5 + 4 = 9 wide and reaches down to 11. The second is 11 wide
    // and reaches 6 + 2 = 8, so the box is 11 x 11.
    for (auto& c : cases) {
        TextSize size = measureText(&font, c.text);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
}

TEST_F(FontTextTest, GlyphIsPlacedByBearingsAndScaledByCoverage) {
    EXPECT_EQ(drawFontGlyph(surface, font, 20, 30, 'g', 0x80FFFFFF), 4);
    // Top-left corner at (20 + 0, 30 + 8 - 3); alpha = 128 x coverage / 255.
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            // Coverage 51, 102 and 153 give alpha 25, 51 and 76. They can be read back unchanged
            // because the surface was transparent.
            uint32_t alpha = 128u * (51u * (x + 1)) / 255u;
            EXPECT_EQ(surface.pixel(20 + x, 35 + y) >> 24, alpha) << x << "," << y;
        }
    }
    EXPECT_EQ(touched(), 18);
    EXPECT_EQ(drawFontGlyph(surface, font, 20, 30, '?', white), 0);
    EXPECT_EQ(touched(), 18);
    // Clipped at the surface's edge without harm.
    EXPECT_EQ(drawFontGlyph(surface, font, -2, 155, 'W', white), 11);
    // The advance is returned even when no pixel is visible. Here the bearing and ascent would
    // carry the position past both ends of the 32-bit range.
    EXPECT_EQ(drawFontGlyph(surface, font, INT32_MIN, INT32_MAX, 'W', white), 11);
}

TEST_F(FontTextTest, TextIsAlignedAndBrokenIntoLines) {
    // "Ag\nW" measures 11 x 11 (W's advance; g's descent); alignment 8 at (100, 100) puts
    // the box at (89, 89).
    drawText(surface, &font, 100, 100, 8, "Ag\nW", white);
    drawFontGlyph(expected, font, 89, 89, 'A', white);
    // A's advance of 5 gives 94, and the line height of 6 puts W at 95.
    drawFontGlyph(expected, font, 94, 89, 'g', white);
    drawFontGlyph(expected, font, 89, 95, 'W', white);
    expectSame();

    surface.fillRaw(0, 0, 199, 159, 0);
    expected.fillRaw(0, 0, 199, 159, 0);
    drawText(surface, &font, 40, 40, 0, "A ?A", white);  // space 5, '?' skipped
    drawFontGlyph(expected, font, 40, 40, 'A', white);
    drawFontGlyph(expected, font, 50, 40, 'A', white);
    expectSame();
}

TEST_F(FontTextTest, TextStaysInsideTheClipRectangle) {
    surface.setClip(50, 50, 60, 60);
    // The text is 44 wide and 23 high, so centred at (55, 55) it starts at (33, 44) and overruns
    // the clip rectangle on all four sides.
    drawText(surface, &font, 55, 55, 4, "WWWW\nWWWW\nAgAg", white);
    for (int32_t y = 0; y < surface.height; ++y) {
        for (int32_t x = 0; x < surface.width; ++x) {
            if (x >= 50 && x <= 60 && y >= 50 && y <= 60) continue;
            ASSERT_EQ(surface.pixel(x, y), 0u) << x << "," << y;
        }
    }
    // Drawing nothing would also satisfy the loop above.
    EXPECT_GT(touched(), 0);
}

}  // namespace
