#pragma once
// Drawing helpers the pages share: a program record's 48 x 48 picture plotted pixel by pixel
// with blending, and a text-table text formatted with placeholders into the 256-byte buffer
// every page line uses, then drawn.

#include <cstdint>

#include "battle/program_record.h"
#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "runtime/dyn_string.h"

constexpr int32_t kPageLineSize = 256;

// Plots the record's picture with its top-left corner at (x, y), blended and clipped.
void drawRecordPicture(Surface& surface, const ProgramRecord& record, int32_t x, int32_t y);

// Draws a finished text with the alignment code at (x, y).
void drawPageText(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                  Color color, const char* text);

// As drawPageText, cut to at most maxWidth pixels: a text that is wider loses its end to "...".
void drawPageTextFit(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                     Color color, const char* text, int32_t maxWidth);
// Writes into out (size bytes) the longest start of text that fits maxWidth with "..." after
// it, or the whole text when it fits.
void fitPageText(const FontModule* font, const char* text, int32_t maxWidth, char* out,
                 int32_t size);

// Formats the text with up to eight arguments into a 256-byte line and draws it with the
// alignment code at (x, y) in the colour; a null font is the built-in font.
template <class... A>
void drawPageLine(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                  Color color, const char* format, A... arguments) {
    char line[kPageLineSize];
    formatInto(line, kPageLineSize, format, arguments...);
    drawPageText(surface, font, x, y, align, color, line);
}

// drawPageLine cut to maxWidth pixels with "..." (list rows, the inspector).
template <class... A>
void drawPageLineFit(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                     Color color, int32_t maxWidth, const char* format, A... arguments) {
    char line[kPageLineSize];
    formatInto(line, kPageLineSize, format, arguments...);
    drawPageTextFit(surface, font, x, y, align, color, line, maxWidth);
}
