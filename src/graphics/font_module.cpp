// Font module loading, glyph keys and character decoding. The file is outside input: every
// length is checked against what is left before it is read.

#include "graphics/font_module.h"

#include <cstring>

namespace {

// Turns a font module's records into glyphs held in pool memory and looks those glyphs up while
// text is decoded. init must give the font its pool before load accepts data. load stores each
// accepted glyph in the map under its fontGlyphKey text and, for codes below 256, also in
// byteGlyphs, which findGlyph reads instead of the map. decodeCharacter depends on the charset
// that load took from the data, and release frees the glyphs before resetting the font.
int32_t readInt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// The lowest byte of the code is encoded first: code 0x41 gives QQAAAA==. load and findGlyph must
// build keys identically, or stored glyphs would not be found.
void fontGlyphKey(uint32_t code, char key[9]) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint8_t b[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                    static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
    // Bytes 0-2 make four characters; byte 3 alone makes two and two padding characters.
    key[0] = alphabet[b[0] >> 2];
    key[1] = alphabet[(b[0] & 0x03) << 4 | b[1] >> 4];
    key[2] = alphabet[(b[1] & 0x0F) << 2 | b[2] >> 6];
    key[3] = alphabet[b[2] & 0x3F];
    key[4] = alphabet[b[3] >> 2];
    key[5] = alphabet[(b[3] & 0x03) << 4];
    key[6] = '=';
    key[7] = '=';
    key[8] = 0;
}

// Forgets the glyphs without freeing them, so a filled font has to go through release.
void FontModule::init(MemoryPool* owner) {
    pool = owner;
    glyphs.init(owner);
    for (const FontGlyph*& glyph : byteGlyphs) glyph = nullptr;
    ascent = 0;
    lineHeight = 0;
    maxWidth = 0;
    charset = fontCharsetUnknown;
}

bool FontModule::load(const uint8_t* data, int32_t size) {
    if (pool == nullptr) return false;
    // An empty file is a valid font without glyphs; a negative size is an error.
    if (size <= 0) return size == 0;
    if (data == nullptr) return false;
    int64_t position = 0;
    while (position < size) {
        int64_t left = size - position;
        const uint8_t* record = data + position;
        if (left < FontGlyph::headerSize) return false;
        if (std::memcmp(record, "QNFM", 4) != 0) return false;
        int32_t recordCharset = readInt(record + 4);
        int32_t width = readInt(record + 24);
        int32_t height = readInt(record + 28);
        if (width < 0 || height < 0) return false;
        // Negative sizes are refused first, since two of them would multiply to a positive count.
        // The 64-bit product cannot overflow.
        int64_t bytes = static_cast<int64_t>(width) * height;
        if (bytes > left - FontGlyph::headerSize) return false;
        int64_t next = position + FontGlyph::headerSize + bytes;
        // A later load keeps the charset already set, so its records must match the earlier ones.
        if (charset == fontCharsetUnknown) charset = recordCharset;
        const auto code = static_cast<uint32_t>(readInt(record + 8));
        char key[9];
        fontGlyphKey(code, key);
        if (recordCharset != charset || glyphs.findNode(key) != nullptr) {
            position = next;
            continue;
        }
        int32_t bearingY = readInt(record + 16);
        // Metrics are taken after the skip test, so duplicates and records of another charset do
        // not affect them.
        if (bearingY > ascent) ascent = bearingY;
        if (height > lineHeight) lineHeight = height;
        if (width > maxWidth) maxWidth = width;
        auto* glyph = static_cast<FontGlyph*>(pool->allocate(sizeof(FontGlyph)));
        if (glyph == nullptr) return false;
        std::memcpy(glyph->header, record, FontGlyph::headerSize);
        // The glyph's memory comes raw from the pool, so the bitmap gets its default state before
        // create works on it.
        glyph->bitmap = AlphaMap{};
        if (!glyph->bitmap.create(pool, width, height)) {
            pool->free(glyph);
            return false;
        }
        if (bytes > 0) {
            std::memcpy(glyph->bitmap.data, record + FontGlyph::headerSize,
                        static_cast<size_t>(bytes));
        }
        // The map holds just the pointer, so a failed insert leaves the glyph to be freed here,
        // bitmap first.
        if (!glyphs.insert(key, glyph)) {
            glyph->bitmap.free();
            pool->free(glyph);
            return false;
        }
        if (code < byteCodes) byteGlyphs[code] = glyph;
        position = next;
    }
    return true;
}

void FontModule::release() {
    for (StringMapNode* node = glyphs.first(); node != nullptr; node = StringMap::next(node)) {
        auto* glyph = static_cast<FontGlyph*>(node->value);
        glyph->bitmap.free();
        pool->free(glyph);
    }
    // The nodes are needed until the walk above has freed their glyphs; init then clears
    // byteGlyphs, which would otherwise point at freed memory.
    glyphs.clear();
    init(pool);
}

const FontGlyph* FontModule::findGlyph(uint32_t code) const {
    // A null here is final, because load enters every stored glyph of a low code in this table.
    if (code < byteCodes) return byteGlyphs[code];
    char key[9];
    fontGlyphKey(code, key);
    return static_cast<const FontGlyph*>(glyphs.find(key));
}

int32_t FontModule::decodeCharacter(const char* text, DecodedCharacter& out) const {
    out = DecodedCharacter{};
    if (text == nullptr) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int32_t consumed = 0;
    uint32_t code = 0;
    if (charset == fontCharsetDoubleByte) {
        if (bytes[0] == 0) return 0;
        code = bytes[0];
        consumed = 1;
        // The lead byte goes into the low half: B0 A1 gives 0xA1B0. A lead directly before the
        // terminator is taken alone.
        if (bytes[0] >= 0x80 && bytes[1] != 0) {
            code |= static_cast<uint32_t>(bytes[1]) << 8;
            consumed = 2;
        }
    } else if (charset == fontCharsetUtf8) {
        if (bytes[0] == 0) return 0;
        int32_t length = 1;
        if (bytes[0] >= 0x80) {
            // Counts the set bits after the top one: E4 has two, so the length is 3, and E4 BD A0
            // packs into 0xA0BDE4. A stray continuation byte counts as one byte.
            for (uint32_t bit = 0x40; bit != 0 && (bytes[0] & bit) != 0; bit >>= 1) ++length;
        }
        // The code packs at most four bytes; a longer lead still consumes its whole sequence.
        while (consumed < length && bytes[consumed] != 0) {
            if (consumed < 4) code |= static_cast<uint32_t>(bytes[consumed]) << (8 * consumed);
            ++consumed;
        }
    } else if (charset == fontCharsetUtf16) {
        // Each 16-bit unit is a character of its own, so a surrogate pair comes out as two codes.
        code = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
        if (code == 0) return 0;
        consumed = 2;
    } else {
        return 0;
    }
    out.code = code;
    // Tested before the lookup, so a space gets this width even when the font has a glyph for it.
    if (code == 32) {
        out.advance = maxWidth / 2;
        out.height = lineHeight;
    } else if (const FontGlyph* glyph = findGlyph(code)) {
        out.advance = glyph->advance();
        out.height = glyph->height();
        out.glyph = glyph;
    }
    // A code without a glyph still returns its bytes, so a caller can step past it with advance 0.
    return consumed;
}
