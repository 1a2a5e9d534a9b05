#pragma once
// Compositing of a widget's off-screen canvas onto the render surface: every canvas pixel is
// blended by the plot rule (alpha 0 leaves the target, alpha 255 replaces it, anything between
// blends) inside the target's clip rectangle, with the canvas's top-left corner at (x, y). The
// edit box, the scroll area and the console draw their canvases with it every frame, so it
// walks whole rows instead of plotting pixel by pixel.

#include <cstdint>

#include "graphics/alpha_map.h"
#include "graphics/surface.h"

void compositeCanvas(Surface& target, const Surface& canvas, int32_t x, int32_t y);

// An icon's coverage map drawn in one colour: each covered pixel is plotted with the colour's
// alpha scaled by its coverage. Buttons and the file browser draw their icons with it.
void drawIcon(Surface& s, const AlphaMap& icon, int32_t left, int32_t top, Color c);
