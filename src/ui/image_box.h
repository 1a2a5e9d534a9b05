#pragma once
// Image box (kind 3): shows a picture (a Surface) inside its rectangle at one of the nine
// alignment positions, optionally shaped by the alpha channel of a mask, and never draws
// outside its rectangle. The join page shows the program's picture in one.

#include <cstdint>

#include "graphics/surface.h"
#include "ui/ui_object.h"

struct ImageBoxData {
    int32_t alignment = 4;  // alignment code (text_align.h)
    const Surface* picture = nullptr;
    const Surface* mask = nullptr;  // its alpha shapes the picture; its size places it
};

// A 128 x 128 box at (0, 0); null on exhaustion.
UiObject* createImageBox(MemoryPool* pool, UiObject* parent, const Surface* picture);
ImageBoxData* imageBoxData(UiObject* box);
