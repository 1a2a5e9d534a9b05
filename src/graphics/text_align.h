#pragma once
// Alignment codes: which point of a box lies at a given anchor. Text, texture, text box and
// image box drawing share them. Code = row * 3 + column: columns left, centre, right; rows top,
// middle, bottom. 0 and any value outside 1 ... 8 mean left, top.

#include <cstdint>

enum TextAlignment : int32_t {
    alignTopLeft = 0,
    alignTopCentre = 1,
    alignTopRight = 2,
    alignMiddleLeft = 3,
    alignCentre = 4,
    alignMiddleRight = 5,
    alignBottomLeft = 6,
    alignBottomCentre = 7,
    alignBottomRight = 8,
};

// Width and height of a text's (or any drawn box's) bounding box.
struct TextSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Moves the anchor (x, y) to the top-left corner of a box of the given size: centre and middle
// subtract half the size (divided by 2 toward zero), right and bottom the whole size.
void alignBox(int32_t code, TextSize size, int32_t& x, int32_t& y);
