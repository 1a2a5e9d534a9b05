#pragma once
// Text measuring and drawing for both fonts: a FontModule, or the built-in 8 x 16 font when the
// font pointer is null. Widgets, the battle page and the demo sheet draw all their text here.
// Texts are zero-terminated, in the font's charset for a font module (UTF-16 texts end with a
// zero 16-bit unit). Nothing here allocates.

#include <cstdint>

#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "graphics/text_align.h"

// Draws one font-module glyph at pen position (x, y), y being the top of the line: the bitmap's
// top-left corner goes to (x + bearing x, y + ascent - bearing y) and each pixel of coverage v
// is plotted with alpha (A x v) / 255. Returns the glyph's advance, 0 when the font has no such
// glyph (nothing is drawn).
int32_t drawFontGlyph(Surface& surface, const FontModule& font, int32_t x, int32_t y, uint32_t code,
                      Color c);

// Bounding box of the text. Font module: a space advances max width / 2, LF starts a line one
// line height down, codes without a glyph (CR included) take no room. Null font: see
// measureBuiltinText. A null text measures 0 x 0.
TextSize measureText(const FontModule* font, const char* text);

// Measures the text, places its box with the alignment code (text_align.h) at (x, y) and draws
// it; LF (and, with the built-in font, CR) returns the pen to the aligned left edge. A null
// text draws nothing.
void drawText(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
              const char* text, Color c);
