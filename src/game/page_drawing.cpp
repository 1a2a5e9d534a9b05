// Record pictures and formatted page lines.

#include "game/page_drawing.h"

#include <cstring>

#include "graphics/text_draw.h"

// Draws record pictures and page texts for the pages. Pictures are copied pixel by pixel from the
// record's bytes, row after row with four bytes per pixel. Texts go to drawText either as they are
// or, through drawPageTextFit, after fitPageText has shortened them in a line buffer on the stack.
void drawRecordPicture(Surface& surface, const ProgramRecord& record, int32_t x, int32_t y) {
    if (surface.empty()) return;
    const uint8_t* pixels = record.picture();
    for (int32_t row = 0; row < static_cast<int32_t>(recordPictureSide); ++row) {
        for (int32_t column = 0; column < static_cast<int32_t>(recordPictureSide); ++column) {
            Color c;
            // Copied bytewise because the picture is a plain byte array with no promised alignment
            // for a Color.
            std::memcpy(&c, pixels + (row * recordPictureSide + column) * 4, sizeof c);
            surface.plot(x + column, y + row, c);
        }
    }
}

void drawPageText(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                  Color color, const char* text) {
    drawText(surface, font, x, y, align, text, color);
}

void fitPageText(const FontModule* font, const char* text, int32_t maxWidth, char* out,
                 int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    if (!text) return;
    int32_t length = static_cast<int32_t>(std::strlen(text));
    // Only size - 1 bytes fit beside the terminator. A text cut here fails the length comparison
    // below, so it gets its dots even if its width would fit.
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = 0;
    if (length == static_cast<int32_t>(std::strlen(text)) && measureText(font, out).width <= maxWidth) {
        return;
    }
    // Shorter starts until one with the dots fits; a cut never splits a character of more
    // than one byte (it stops only after a plain ASCII byte).
    while (length > 0) {
        --length;
        if (length > 0 && static_cast<uint8_t>(text[length - 1]) >= 0x80) continue;
        // The dots and terminator need 4 bytes: with a 256-byte buffer, at most 252 bytes of text
        // can precede them.
        if (length + 4 > size) continue;
        std::memcpy(out, text, static_cast<size_t>(length));
        std::memcpy(out + length, "...", 4);
        if (measureText(font, out).width <= maxWidth) return;
    }
    // Reached when not even the dots fit the width; they are written regardless. A buffer under 4
    // bytes ends up with an empty string instead.
    std::memcpy(out, "...", size >= 4 ? 4 : 1);
    if (size < 4) out[0] = 0;
}

void drawPageTextFit(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                     Color color, const char* text, int32_t maxWidth) {
    char line[kPageLineSize];
    fitPageText(font, text, maxWidth, line, kPageLineSize);
    drawText(surface, font, x, y, align, line, color);
}
