#pragma once
// The pool and font of the sheet commands (draw-demo, ui-demo): the font module file read,
// a pool sized for the sheet's own needs plus the font's glyphs, and the font loaded into it.

#include <cstdint>
#include <string>

#include "cli/pool_region.h"
#include "graphics/font_module.h"

// Reads fontPath, creates region with sheetBytes plus room for the font's glyphs (a multiple of
// 4096, so that the pool's tables at the region's end stay aligned) and loads the font from it.
// ExitOk on success; otherwise the exit code, with the reason said on standard error.
int openFontPool(const std::string& fontPath, uint32_t sheetBytes, PoolRegion& region,
                 FontModule& font);
