// Drawing and measuring with the built-in 8 x 16 font. The glyph table itself is generated
// (builtin_font_glyphs.cpp, tools/make_builtin_font.cpp).

#include "graphics/builtin_font.h"

// Draws and measures text in the fixed bitmap font. Drawing a text first measures it to find the
// aligned corner, then walks its bytes with a pen that returns to that corner's x at each line
// break. Pixels go through Surface::plot.
void drawBuiltinGlyph(Surface& surface, int32_t x, int32_t y, uint8_t ch, Color c) {
    if (ch <= 0x20 || colorAlpha(c) == 0 || surface.empty()) return;
    if (ch >= 0x7F) {
        for (int32_t row = 0; row < builtinGlyphHeight; ++row) {
            for (int32_t column = 0; column < builtinGlyphWidth; ++column) {
                surface.plot(x + column, y + row, c);
            }
        }
        return;
    }
    // The table starts at the space, so 'A' (0x41) begins at byte 33 * 16 = 528.
    const uint8_t* glyph = builtinFontGlyphs + (ch - 0x20) * builtinGlyphHeight;
    for (int32_t row = 0; row < builtinGlyphHeight; ++row) {
        uint32_t bits = glyph[row];
        // Ends once no set bits remain: 0x18 plots columns 3 and 4 and then stops.
        for (int32_t column = 0; bits != 0; ++column, bits = (bits << 1) & 0xFF) {
            if ((bits & 0x80) != 0) surface.plot(x + column, y + row, c);
        }
    }
}

TextSize measureBuiltinText(const char* text) {
    TextSize size;
    if (text == nullptr) return size;
    int32_t penX = 0;
    int32_t lineOffset = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
        if (*p == 13 || *p == 10) {
            lineOffset += builtinLineStep;
            penX = 0;
            // A line break alone gives height, so "A" followed by LF measures 8 x 19, and with a
            // "B" after it 8 x 34 (19 + 15). CR followed by LF counts as two breaks.
            if (lineOffset > size.height) size.height = lineOffset;
        } else if (*p < 0x80) {
            penX += builtinGlyphWidth;
            if (penX > size.width) size.width = penX;
            if (*p != ' ' && lineOffset + builtinInkHeight > size.height) {
                size.height = lineOffset + builtinInkHeight;
            }
        }
    }
    return size;
}

void drawBuiltinText(Surface& surface, int32_t x, int32_t y, int32_t align, const char* text,
                     Color c) {
    if (text == nullptr || colorAlpha(c) == 0) return;
    alignBox(align, measureBuiltinText(text), x, y);
    int32_t penX = x;
    int32_t penY = y;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
        if (*p == 13 || *p == 10) {
            penX = x;
            penY += builtinLineStep;
            continue;
        }
        drawBuiltinGlyph(surface, penX, penY, *p, c);
        penX += builtinGlyphWidth;
    }
}
