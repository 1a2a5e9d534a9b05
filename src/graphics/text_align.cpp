// The nine alignment positions.

#include "graphics/text_align.h"

// Splits the code into a column (code % 3) and a row (code / 3): code 5 is column 2, row 1.
void alignBox(int32_t code, TextSize size, int32_t& x, int32_t& y) {
    if (code < 1 || code > 8) return;
    int32_t column = code % 3;
    int32_t row = code / 3;
    if (column == 1) x -= size.width / 2;
    if (column == 2) x -= size.width;
    if (row == 1) y -= size.height / 2;
    if (row == 2) y -= size.height;
}
