#pragma once
// Texture loading: turns image file contents already in memory into a texture (an ordinary
// Surface) or into an AlphaMap for tinted icons. The formats are tried in a fixed order: BMP
// (16, 24 and 32 bits), TRAW (the system's own raw image) and PNG. The application, the widgets
// and the resource library load their pictures with it. Input is treated as hostile: every size
// is checked against the data before a byte is read.
//
// TRAW, little-endian: 0 "TRAW" | 4 width | 8 height (signed 32-bit) | 12 width * height
// Colors (bytes red, green, blue, alpha), rows from the top.

#include <cstdint>

#include "graphics/alpha_map.h"
#include "graphics/surface.h"
#include "runtime/memory_pool.h"

// Creates texture from the data: BMP pixels of 16 and 24 bits are stored as they stand with
// alpha 255; 32-bit BMP and TRAW pixels are blended onto the fresh transparent surface, so that
// their colour channels come out multiplied by their alpha; a BMP of another depth gives a
// transparent surface of its size. False for unknown data, pixel data shorter than its header
// promises, a PNG the decoder refuses or an exhausted pool; the record then holds no surface.
bool loadTexture(MemoryPool* pool, const uint8_t* data, int32_t size, Surface& texture);

// Creates map from the alpha channel of a TRAW image. BMP data is refused (false); data that is
// not a valid TRAW image is accepted without creating anything (true, the record untouched).
// False when the pool cannot hold the map.
bool loadAlphaMap(MemoryPool* pool, const uint8_t* data, int32_t size, AlphaMap& map);
