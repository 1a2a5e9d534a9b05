// Font-module text: glyph drawing, measuring and aligned drawing; the null font goes to the
// built-in font.

#include "graphics/text_draw.h"

#include "graphics/builtin_font.h"

namespace {

// Plots the glyph's bitmap for pen position (x, y); the part inside the clip rectangle only.
void drawGlyphBitmap(Surface& surface, const FontModule& font, const FontGlyph& glyph, int64_t x,
                     int64_t y, Color c) {
    uint32_t alpha = colorAlpha(c);
    const AlphaMap& bitmap = glyph.bitmap;
    if (alpha == 0 || surface.empty() || bitmap.data == nullptr) return;
    // The glyph's top-left corner is kept in 64 bits, so pen positions and bearings near the int32
    // limits do not wrap before clipping.
    int64_t left = x + glyph.bearingX();
    int64_t top = y + font.ascent - glyph.bearingY();
    // Clipping is turned into bitmap indices: with clipLeft 10 and left 7 the first column is 3.
    // If the glyph lies wholly outside, last falls below first and the loops do not run.
    int64_t firstColumn = surface.clipLeft - left > 0 ? surface.clipLeft - left : 0;
    int64_t lastColumn =
        surface.clipRight - left < bitmap.width - 1 ? surface.clipRight - left : bitmap.width - 1;
    int64_t firstRow = surface.clipTop - top > 0 ? surface.clipTop - top : 0;
    int64_t lastRow =
        surface.clipBottom - top < bitmap.height - 1 ? surface.clipBottom - top : bitmap.height - 1;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const uint8_t* coverage = bitmap.row(static_cast<int32_t>(row));
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            uint32_t v = coverage[column];
            if (v == 0) continue;
            // The narrowing casts fit because the row and column ranges are already cut to the
            // clip rectangle. Coverage scales the alpha: alpha 128 with coverage 128 gives 16384 /
            // 255 = 64.
            surface.plot(static_cast<int32_t>(left + column), static_cast<int32_t>(top + row),
                         withAlpha(c, alpha * v / 255));
        }
    }
}

int32_t clampToInt(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    return v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// 64-bit sums: a hostile font's metrics cannot overflow the measure.
TextSize measureFontText(const FontModule& font, const char* text) {
    int64_t width = 0;
    int64_t height = 0;
    int64_t penX = 0;
    int64_t lineTop = 0;
    DecodedCharacter ch;
    // decodeCharacter returns how many bytes it used; zero or less ends the text. ch is refilled
    // on each turn.
    for (int32_t used; (used = font.decodeCharacter(text, ch)) > 0; text += used) {
        if (ch.code == 32) {
            // The width grows here too, so trailing spaces count towards the box.
            penX += font.maxWidth / 2;
            if (penX > width) width = penX;
        } else if (ch.code == 10) {
            // A line feed alone does not raise the height; only a later glyph does, so a trailing
            // line feed adds nothing to the box.
            penX = 0;
            lineTop += font.lineHeight;
        } else if (ch.glyph != nullptr) {
            // Lowest edge of this glyph's bitmap: with lineTop 0, ascent 12, bearing y 9 and
            // height 11 it is 14. The width, in contrast, follows the advances and not the bitmap
            // edges.
            int64_t bottom = lineTop + font.ascent - ch.glyph->bearingY() + ch.glyph->height();
            if (bottom > height) height = bottom;
            penX += ch.glyph->advance();
            if (penX > width) width = penX;
        }
    }
    return TextSize{clampToInt(width), clampToInt(height)};
}

}  // namespace

int32_t drawFontGlyph(Surface& surface, const FontModule& font, int32_t x, int32_t y, uint32_t code,
                      Color c) {
    const FontGlyph* glyph = font.findGlyph(code);
    if (glyph == nullptr) return 0;
    drawGlyphBitmap(surface, font, *glyph, x, y, c);
    return glyph->advance();
}

TextSize measureText(const FontModule* font, const char* text) {
    if (text == nullptr) return TextSize{};
    if (font == nullptr) return measureBuiltinText(text);
    return measureFontText(*font, text);
}

void drawText(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
              const char* text, Color c) {
    if (text == nullptr) return;
    if (font == nullptr) {
        drawBuiltinText(surface, x, y, align, text, c);
        return;
    }
    // x and y are this function's own copies and now hold the box's top-left corner. The text is
    // aligned as one block, so shorter lines all start at the same left edge.
    alignBox(align, measureFontText(*font, text), x, y);
    int64_t penX = x;
    int64_t penY = y;
    DecodedCharacter ch;
    // This walk must move the pen exactly as measureFontText does; a change to one alone would put
    // the text outside the box it was aligned by.
    for (int32_t used; (used = font->decodeCharacter(text, ch)) > 0; text += used) {
        if (ch.code == 32) {
            penX += font->maxWidth / 2;
        } else if (ch.code == 10) {
            penX = x;
            penY += font->lineHeight;
        } else if (ch.glyph != nullptr) {
            drawGlyphBitmap(surface, *font, *ch.glyph, penX, penY, c);
            penX += ch.glyph->advance();
        }
    }
}
