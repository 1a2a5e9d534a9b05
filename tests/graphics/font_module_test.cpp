// Font module files: glyph keys, charsets, first-record-wins, mismatch skipping, malformed and
// truncated input, character decoding, and the game's own font file.

#include "graphics/font_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds font files in memory from short record descriptions and checks what FontModule makes of
// them. A Record goes through append, which writes a 32-byte little-endian header and the coverage
// bytes, and file joins such records into one buffer for the fixture's load. The font then takes
// its storage from the fixture's pool, so the pool's live count shows what a release or a failed
// load left behind. Later tests turn to text: they set or load a charset and decode single
// characters. The last test reads a real font file by relative path and depends on the working
// directory.
struct Record {
    int32_t charset = 0;
    uint32_t code = 'A';
    int32_t bearingX = 1;
    int32_t bearingY = 10;
    int32_t advance = 9;
    int32_t width = 2;
    int32_t height = 3;
    uint8_t fill = 200;  // every coverage byte
    const char* magic = "QNFM";
};

// Writes one record: 4 magic bytes, seven 32-bit fields and width * height coverage bytes. The
// default record takes 32 + 2 * 3 = 38 bytes. The magic must have at least 4 characters, since
// exactly 4 are copied without a length check.
void append(std::vector<uint8_t>& out, const Record& r) {
    out.insert(out.end(), r.magic, r.magic + 4);
    // The code is cast because every element of the braced list must have the same type.
    for (int32_t v : {r.charset, static_cast<int32_t>(r.code), r.bearingX, r.bearingY, r.advance,
                      r.width, r.height}) {
        // Negative fields are shifted as unsigned values, so a width of -1 is written as four 0xFF
        // bytes.
        auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    // A record claiming an impossible size gets no data (it runs past the end).
    int64_t bytes = int64_t(r.width) * r.height;
    // The product is taken in 64 bits, so even 0x7FFFFFFF * 0x7FFFFFFF stays exact and is turned
    // away here instead of asking the vector for that many bytes.
    if (r.width > 0 && r.height > 0 && bytes < (1 << 20)) out.insert(out.end(), bytes, r.fill);
}

std::vector<uint8_t> file(std::initializer_list<Record> records) {
    std::vector<uint8_t> out;
    for (const Record& r : records) append(out, r);
    return out;
}

struct FontModuleTest : ::testing::Test {
    // Declared before the pool and the font because members are destroyed in reverse order: the
    // bytes handed to the pool outlive both of them.
    std::vector<uint8_t> region = std::vector<uint8_t>(4 << 20);
    MemoryPool pool;
    FontModule font;

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        font.init(&pool);
    }
    bool load(const std::vector<uint8_t>& data) {
        return font.load(data.data(), static_cast<int32_t>(data.size()));
    }
};

// The low byte is encoded first: 0xA1B0 becomes B0 A1 00 00 and then "sKEAAA==". The cases with
// 0xFFFFFFFF also cover the '/' character of the alphabet.
TEST(FontGlyphKeyTest, Base64OfTheFourLittleEndianBytes) {
    const struct {
        uint32_t code;
        const char* key;
    } cases[] = {{0x41, "QQAAAA=="},   {0, "AAAAAA=="},          {0xFFFFFFFF, "/////w=="},
                 {0xA1B0, "sKEAAA=="}, {0x12345678, "eFY0Eg=="}, {0xADB8E4, "5LitAA=="}};
    for (auto& c : cases) {
        // Four bytes encode to 8 characters, two of them padding, plus the terminator.
        char key[9];
        fontGlyphKey(c.code, key);
        EXPECT_STREQ(key, c.key) << std::hex << c.code;
    }
}

TEST_F(FontModuleTest, InitialisedEmpty) {
    EXPECT_EQ(font.charset, fontCharsetUnknown);
    EXPECT_EQ(font.ascent, 0);
    EXPECT_EQ(font.glyphs.count, 0);
    // A file without records is a valid, empty font; only a partial record makes a load fail.
    EXPECT_TRUE(load({}));
    FontModule bare;
    EXPECT_FALSE(bare.load(file({Record{}}).data(), 60));  // no pool: not initialised
}

// The font's metrics are maxima over all its glyphs and may come from different records: the
// ascent 14 and the width 16 come from the third record, the line height 11 from the second.
TEST_F(FontModuleTest, LoadsRecordsWithMetricsAndBitmaps) {
    ASSERT_TRUE(
        load(file({{.code = 'A', .bearingY = 12, .width = 7, .height = 9},
                   {.code = 'g', .bearingY = 6, .width = 5, .height = 11, .fill = 9},
                   {.code = 0xA1B0, .bearingY = 14, .advance = 17, .width = 16, .height = 4}})));
    EXPECT_EQ(font.charset, fontCharsetDoubleByte);
    EXPECT_EQ(font.glyphs.count, 3);
    EXPECT_EQ(font.ascent, 14);
    EXPECT_EQ(font.lineHeight, 11);
    EXPECT_EQ(font.maxWidth, 16);
    const FontGlyph* g = font.findGlyph('g');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->code(), uint32_t('g'));
    EXPECT_EQ(g->bearingY(), 6);
    EXPECT_EQ(g->width(), 5);
    EXPECT_EQ(g->bitmap.width, 5);
    EXPECT_EQ(g->bitmap.height, 11);
    // The last column of the last row, so the whole 5 x 11 bitmap must have been copied and be
    // addressed by its own width.
    EXPECT_EQ(g->bitmap.at(4, 10), 9);
    EXPECT_EQ(std::memcmp(g->header, "QNFM", 4), 0);
    EXPECT_EQ(font.findGlyph(0xA1B0)->advance(), 17);
    EXPECT_EQ(font.findGlyph('B'), nullptr);
}

// The first record settles the charset, here 1, so 'B' with charset 0 is passed over. The second
// 'A' has the right charset but repeats a code; neither its advance of 6 nor its 20 x 20 size may
// show up anywhere.
TEST_F(FontModuleTest, OtherCharsetsAreSkippedAndTheFirstRecordWins) {
    ASSERT_TRUE(load(file({{.charset = 1, .code = 'A', .advance = 5},
                           {.charset = 0, .code = 'B', .bearingY = 40, .width = 30},
                           {.charset = 1, .code = 'A', .advance = 6, .width = 20, .height = 20},
                           {.charset = 1, .code = 'C', .advance = 7}})));
    EXPECT_EQ(font.charset, fontCharsetUtf8);
    EXPECT_EQ(font.glyphs.count, 2);
    EXPECT_EQ(font.findGlyph('B'), nullptr);
    EXPECT_EQ(font.findGlyph('A')->advance(), 5);
    EXPECT_EQ(font.findGlyph('C')->advance(), 7);
    // Skipped records do not raise the metrics.
    EXPECT_EQ(font.ascent, 10);
    EXPECT_EQ(font.maxWidth, 2);
    EXPECT_EQ(font.lineHeight, 3);
}

// Single-byte codes are found through the font's own index, the others through the map: both
// give the first record's glyph on either side of the boundary, and a release forgets them all.
TEST_F(FontModuleTest, EveryCodeFindsItsGlyphUntilReleased) {
    // 0xFF and 0x100 lie on the two sides of the single-byte boundary; 0 and 0xFFFFFFFF are the
    // ends of the range.
    const uint32_t codes[] = {0, 0x41, 0xFF, 0x100, 0xA1B0, 0xFFFFFFFF};
    auto loadAll = [&](int32_t advance) {
        std::vector<uint8_t> data;
        for (uint32_t code : codes) append(data, {.code = code, .advance = advance});
        // The same codes again with another advance: if a later record replaced an earlier one,
        // the lookups below would see 21 instead of 20.
        for (uint32_t code : codes) append(data, {.code = code, .advance = advance + 1});
        return load(data);
    };
    ASSERT_TRUE(loadAll(20));
    EXPECT_EQ(font.glyphs.count, 6);
    for (uint32_t code : codes) {
        const FontGlyph* g = font.findGlyph(code);
        ASSERT_NE(g, nullptr) << std::hex << code;
        EXPECT_EQ(g->code(), code);
        EXPECT_EQ(g->advance(), 20) << std::hex << code;
    }
    for (uint32_t code : {1u, 0x40u, 0xFEu, 0x101u, 0xA1B1u}) {
        EXPECT_EQ(font.findGlyph(code), nullptr) << std::hex << code;
    }
    font.release();
    EXPECT_EQ(pool.liveCount, 0u);
    for (uint32_t code : codes) EXPECT_EQ(font.findGlyph(code), nullptr) << std::hex << code;
    // Loading again with advance 30 shows that neither lookup still leads to a glyph from before
    // the release.
    ASSERT_TRUE(loadAll(30));
    for (uint32_t code : codes) EXPECT_EQ(font.findGlyph(code)->advance(), 30) << std::hex << code;
}

// Each case puts an intact 'A' before the damage. The load must return false yet keep 'A', and
// nothing of the second record may become findable.
TEST_F(FontModuleTest, MalformedInputStopsWithTheGlyphsSoFar) {
    std::vector<uint8_t> good = file({{.code = 'A'}});
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"bad magic", file({{.code = 'A'}, {.code = 'B', .magic = "QNFX"}})},
        {"short header",
         [&] {
             auto d = file({{.code = 'A'}, {.code = 'B'}});
             // One byte less than the 32 a header needs.
             d.resize(good.size() + 31);
             return d;
         }()},
        {"short data",
         [&] {
             auto d = file({{.code = 'A'}, {.code = 'B', .width = 4, .height = 4}});
             d.pop_back();
             return d;
         }()},
        {"short data of a skipped charset",
         [&] {
             // The first record sets charset 0, so 'B' is only stepped over, but its 4 * 3 = 12
             // bytes must still be present; 11 are left.
             auto d = file({{.code = 'A'}, {.charset = 2, .code = 'B', .width = 4}});
             d.pop_back();
             return d;
         }()},
        {"negative width", file({{.code = 'A'}, {.code = 'B', .width = -1, .height = 3}})},
        {"negative height", file({{.code = 'A'}, {.code = 'B', .width = 0, .height = -5}})},
        {"overflowing size",
         file({{.code = 'A'}, {.code = 'B', .width = 0x7FFFFFFF, .height = 0x7FFFFFFF}})},
        {"stray bytes",
         [&] {
             auto d = good;
             d.push_back('Q');
             return d;
         }()},
    };
    for (Case& c : cases) {
        // Starts each case from an empty font, so that the count of 1 comes from this load and not
        // from an earlier one.
        font.release();
        EXPECT_FALSE(load(c.data)) << c.name;
        EXPECT_EQ(font.glyphs.count, 1) << c.name;
        EXPECT_NE(font.findGlyph('A'), nullptr) << c.name;
        EXPECT_EQ(font.findGlyph('B'), nullptr) << c.name;
    }
}

// A size of 0 in either direction means that no coverage bytes follow the header. Such a glyph is
// still stored and found, with a null bitmap pointer.
TEST_F(FontModuleTest, EmptyBitmapsAreAccepted) {
    ASSERT_TRUE(load(
        file({{.code = 'i', .width = 0, .height = 0}, {.code = 'j', .width = 3, .height = 0}})));
    EXPECT_EQ(font.glyphs.count, 2);
    EXPECT_EQ(font.findGlyph('i')->bitmap.data, nullptr);
}

TEST_F(FontModuleTest, AnExhaustedPoolFailsWithoutLeaking) {
    std::vector<uint8_t> small(4096);
    MemoryPool tiny;
    tiny.create(small.data(), static_cast<uint32_t>(small.size()));
    FontModule limited;
    limited.init(&tiny);
    std::vector<uint8_t> data;
    // 200 records with distinct codes are more than 4096 bytes can hold, so the pool runs out
    // partway through the load. What the unfinished glyph had already taken must be given back, or
    // the live count would exceed three blocks per stored glyph.
    for (uint32_t code = 0; code < 200; ++code) append(data, {.code = code});
    EXPECT_FALSE(limited.load(data.data(), static_cast<int32_t>(data.size())));
    EXPECT_GT(limited.glyphs.count, 0);
    // Every live block is a glyph, its bitmap or its map node.
    EXPECT_EQ(tiny.liveCount, static_cast<uint32_t>(limited.glyphs.count) * 3);
    limited.release();
    EXPECT_EQ(tiny.liveCount, 0u);
}

// Codes are the character's raw bytes with the first one lowest, not Unicode values: C3 A9 gives
// 0xA9C3. Of the six-byte sequence all 6 bytes are consumed, but only the first four fit the code.
// In charset 2 the text ends at a pair of zero bytes, so 00 4E is a character. An unknown charset
// consumes nothing.
TEST_F(FontModuleTest, DecodesEachCharset) {
    struct Case {
        int32_t charset;
        const char* text;
        int32_t consumed;
        uint32_t code;
    } cases[] = {
        {0, "A", 1, 'A'},
        {0, "\xb0\xa1x", 2, 0xA1B0},
        {0, "\xb0", 1, 0xB0},  // the terminator is not taken as a second byte
        {0, "", 0, 0},
        {1, "\xc3\xa9", 2, 0xA9C3},
        {1, "\xe4\xb8\xad", 3, 0xADB8E4},
        {1, "\xf0\x9f\x98\x80", 4, 0x80989FF0},
        {1, "\x80z", 1, 0x80},  // a stray continuation byte
        {1, "\xe4\xb8", 2, 0xB8E4},
        {1, "\xfc\x81\x82\x83\x84\x85", 6, 0x838281FC},
        {2, "A\0", 2, 'A'},
        {2, "\x00\x4e", 2, 0x4E00},
        {2, "\0\0", 0, 0},
        {3, "A", 0, 0},
    };
    for (const Case& c : cases) {
        // Set directly, without a load: decoding the code must work even when the font has no
        // glyphs.
        font.charset = c.charset;
        DecodedCharacter ch;
        EXPECT_EQ(font.decodeCharacter(c.text, ch), c.consumed) << c.charset << " " << c.text;
        if (c.consumed > 0) {
            EXPECT_EQ(ch.code, c.code) << c.charset << " " << c.text;
        }
    }
}

TEST_F(FontModuleTest, DecodeReportsAdvanceAndHeight) {
    ASSERT_TRUE(load(file({{.code = 'A', .advance = 9, .width = 7, .height = 11},
                           {.code = 'W', .advance = 13, .width = 12, .height = 9}})));
    DecodedCharacter ch;
    font.decodeCharacter("W", ch);
    EXPECT_EQ(ch.advance, 13);
    EXPECT_EQ(ch.height, 9);
    EXPECT_NE(ch.glyph, nullptr);
    // The font has no glyph for the space, so its size is derived from the font: 12 / 2 = 6 wide
    // and 11 high, the height of 'A'.
    font.decodeCharacter(" ", ch);
    EXPECT_EQ(ch.advance, 6);  // max width / 2
    EXPECT_EQ(ch.height, 11);  // line height
    // The same ch is used again, so the zeros must be written by this call; the space left 6 and
    // 11 there.
    font.decodeCharacter("?", ch);
    EXPECT_EQ(ch.advance, 0);
    EXPECT_EQ(ch.height, 0);
    EXPECT_EQ(ch.glyph, nullptr);
}

TEST_F(FontModuleTest, TheGameFontLoads) {
    std::ifstream in("assets/gbk_18.qnf", std::ios::binary);
    ASSERT_TRUE(in) << "run from the build's bin directory";
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(load(data));
    EXPECT_EQ(font.charset, fontCharsetDoubleByte);
    // That is 94 codes. Together with the loop below, which finds each of them, it shows that the
    // file holds no other glyph, not even one for the space.
    EXPECT_EQ(font.glyphs.count, 0x7E - 0x21 + 1);
    for (uint32_t code = 0x21; code <= 0x7E; ++code) {
        ASSERT_NE(font.findGlyph(code), nullptr) << code;
    }
    EXPECT_GE(font.lineHeight, 16);
    EXPECT_LE(font.lineHeight, 22);
    EXPECT_GT(font.ascent, 10);
    const FontGlyph* a = font.findGlyph('A');
    int coverage = 0;
    for (int32_t y = 0; y < a->bitmap.height; ++y) {
        for (int32_t x = 0; x < a->bitmap.width; ++x) {
            // Adds 1 for each pixel that is neither empty nor full.
            coverage += a->bitmap.at(x, y) > 0 && a->bitmap.at(x, y) < 255;
        }
    }
    EXPECT_GT(coverage, 0) << "anti-aliased glyphs have partial coverage";
}

}  // namespace
