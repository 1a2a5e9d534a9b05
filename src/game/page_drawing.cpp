// Record pictures and formatted page lines.

#include "game/page_drawing.h"

#include <cstring>

#include "graphics/text_draw.h"

void drawRecordPicture(Surface& surface, const ProgramRecord& record, int32_t x, int32_t y) {
    if (surface.empty()) return;
    const uint8_t* pixels = record.picture();
    for (int32_t row = 0; row < static_cast<int32_t>(recordPictureSide); ++row) {
        for (int32_t column = 0; column < static_cast<int32_t>(recordPictureSide); ++column) {
            Color c;
            std::memcpy(&c, pixels + (row * recordPictureSide + column) * 4, sizeof c);
            surface.plot(x + column, y + row, c);
        }
    }
}

void drawPageText(Surface& surface, const FontModule* font, int32_t x, int32_t y, int32_t align,
                  Color color, const char* text) {
    drawText(surface, font, x, y, align, text, color);
}
