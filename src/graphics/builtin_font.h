#pragma once
// The built-in font: a fixed 8 x 16 bitmap font for printable ASCII that needs no file. A null
// FontModule selects it in every text operation (text_draw.h); the edit box also uses its
// metrics directly. Glyphs are not anti-aliased; lines are 19 pixels apart.

#include <cstdint>

#include "graphics/surface.h"
#include "graphics/text_align.h"

constexpr int32_t builtinGlyphWidth = 8;
constexpr int32_t builtinGlyphHeight = 16;
constexpr int32_t builtinLineStep = 19;
// Height a line of visible characters adds to a measured text.
constexpr int32_t builtinInkHeight = 15;

// 95 glyphs for 0x20 ... 0x7E, 16 bytes each in character order; byte i is pixel row i from
// the top, bit 7 the leftmost pixel.
extern const uint8_t builtinFontGlyphs[95 * 16];

// Draws one glyph with its top-left corner at (x, y): a space and control characters draw
// nothing, bytes from 0x7F upward a solid 8 x 16 block.
void drawBuiltinGlyph(Surface& surface, int32_t x, int32_t y, uint8_t ch, Color c);

// Bounding box of a zero-terminated text: CR and LF start a new line 19 pixels down, bytes
// from 0x80 upward are not counted, every other byte is 8 pixels wide and, unless a space,
// 15 pixels high.
TextSize measureBuiltinText(const char* text);

// Draws the text aligned at (x, y) (alignment codes of text_align.h); null draws nothing.
void drawBuiltinText(Surface& surface, int32_t x, int32_t y, int32_t align, const char* text,
                     Color c);
