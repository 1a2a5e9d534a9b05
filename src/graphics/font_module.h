#pragma once
// FontModule: a proportional, anti-aliased font loaded from a font module file, the glyphs kept
// in a StringMap under the Base64 text of their character code. The application loads one at
// start-up ("assets/gbk_18.qnf") and hands it to every widget that shows text; text drawing
// (text_draw.h) measures and draws with it. Character decoding of the font's charset lives
// here too, because the edit box lays out text glyph by glyph with it.
//
// File format: glyph records one after another, no file header, integers little-endian:
//   0 "QNFM" | 4 charset (0 double-byte, 1 UTF-8, 2 UTF-16) | 8 character code (packed)
//   12 bearing x | 16 bearing y | 20 advance | 24 bitmap width | 28 bitmap height
//   32 width * height coverage bytes, rows from the top (0 transparent, 255 full)

#include <cstdint>

#include "graphics/alpha_map.h"
#include "graphics/string_map.h"
#include "runtime/memory_pool.h"

enum FontCharset : int32_t {
    fontCharsetDoubleByte = 0,
    fontCharsetUtf8 = 1,
    fontCharsetUtf16 = 2,
    fontCharsetUnknown = 3,
};

// One loaded glyph: the record's 32-byte header as it stood in the file, then its bitmap.
struct FontGlyph {
    static constexpr int32_t headerSize = 32;

    uint8_t header[headerSize];
    AlphaMap bitmap;

    int32_t field(int32_t offset) const {
        return static_cast<int32_t>(static_cast<uint32_t>(header[offset]) |
                                    static_cast<uint32_t>(header[offset + 1]) << 8 |
                                    static_cast<uint32_t>(header[offset + 2]) << 16 |
                                    static_cast<uint32_t>(header[offset + 3]) << 24);
    }
    int32_t charset() const { return field(4); }
    uint32_t code() const { return static_cast<uint32_t>(field(8)); }
    // Horizontal offset of the bitmap from the pen position.
    int32_t bearingX() const { return field(12); }
    // Height of the bitmap's top row above the baseline.
    int32_t bearingY() const { return field(16); }
    // How far the pen moves after this glyph.
    int32_t advance() const { return field(20); }
    int32_t width() const { return field(24); }
    int32_t height() const { return field(28); }
};

// One character taken from a text by FontModule::decodeCharacter.
struct DecodedCharacter {
    uint32_t code = 0;
    // Space: max width / 2 and the line height; a code with a glyph: its advance and bitmap
    // height; otherwise 0 and 0.
    int32_t advance = 0;
    int32_t height = 0;
    const FontGlyph* glyph = nullptr;  // null for a code without a glyph
};

// The eight-character map key of a character code: Base64 of its four little-endian bytes,
// written with a terminating zero into key.
void fontGlyphKey(uint32_t code, char key[9]);

struct FontModule {
    // Codes below this are found through byteGlyphs, without a key or a map search: every text
    // drawn or measured looks up each of its characters, and most are single bytes.
    static constexpr uint32_t byteCodes = 256;

    MemoryPool* pool = nullptr;  // pool of the glyphs and bitmaps; null: not initialised
    StringMap glyphs;
    // The glyph of each single-byte code, the same one the map holds, or null when the font has
    // none; filled as load stores glyphs and emptied with them.
    const FontGlyph* byteGlyphs[byteCodes] = {};
    int32_t ascent = 0;      // largest bearing y of all loaded glyphs
    int32_t lineHeight = 0;  // largest bitmap height of all loaded glyphs
    int32_t maxWidth = 0;    // largest bitmap width of all loaded glyphs
    int32_t charset = fontCharsetUnknown;

    // Empty font over the pool: no glyphs, metrics 0, charset not yet known.
    void init(MemoryPool* owner);
    // Reads the glyph records of a font module file. The first record's charset becomes the
    // font's; records of another charset are skipped and the first record for a code wins.
    // False on a bad magic, a record running past the end, a negative bitmap size or an
    // exhausted pool; the glyphs loaded before stay usable.
    bool load(const uint8_t* data, int32_t size);
    // Gives every glyph and bitmap back to the pool; the font is then as after init.
    void release();

    // The glyph loaded for the code, or null when the font has none.
    const FontGlyph* findGlyph(uint32_t code) const;
    // Takes the next character of a zero-terminated text in the font's charset. Returns the
    // bytes consumed, 0 at the terminating zero (a zero 16-bit unit for UTF-16) or when the
    // charset is not known. A multi-byte character cut short by the terminator ends before it.
    int32_t decodeCharacter(const char* text, DecodedCharacter& out) const;
};
