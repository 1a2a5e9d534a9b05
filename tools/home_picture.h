#pragma once
// The home picture (assets/match.png, 1200 x 776): the title "Ortivex" over a battle map, drawn
// with the game's primitives, fonts and texture drawing.

#include "graphics/font_module.h"
#include "graphics/surface.h"

Surface drawHomePicture(MemoryPool* pool, const FontModule* font);
