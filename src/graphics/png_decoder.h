#pragma once
// PNG decoder: reads the header of a PNG file in memory and decodes its image into a surface of
// the header's size. Only non-interlaced, non-palette images are read; every chunk's CRC is
// checked. Texture loading (texture.h) and the picture commands of ortivex-cli use it. Input is
// treated as hostile: every length is checked before it is read and any fault fails the decode.

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"

// Format codes, from the header's colour type and bit depth.
enum PngFormat : int32_t {
    PngGrey1 = 0,
    PngGrey2 = 1,
    PngGrey4 = 2,
    PngGrey8 = 3,
    // Grey with alpha at 1, 2 and 4 bits per sample are read too: each pixel holds a grey and an
    // alpha sample of that many bits (grey first, as the samples are ordered in the file) and
    // becomes a white pixel whose alpha is the alpha sample scaled to 8 bits.
    PngGreyAlpha1 = 4,
    PngGreyAlpha2 = 5,
    PngGreyAlpha4 = 6,
    PngGreyAlpha8 = 7,
    PngRgb8 = 8,
    PngRgb16 = 9,
    PngRgba8 = 10,
    PngRgba16 = 11,
};

struct PngHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t bitsPerPixel = 0;

    // True when data starts with the PNG signature and an IHDR whose size, colour type and bit
    // depth, compression, filter and interlace methods the decoder accepts. Width and height
    // must be 1 ... 2^31 - 1 as the format requires.
    bool read(const uint8_t* data, int32_t size);
};

// The bits per pixel of a format code; 0 for an unknown code.
int32_t pngBitsPerPixel(int32_t format);

// Decodes the image into surface, which must already be created with the header's width and
// height; pixels are stored unblended inside the surface's clip rectangle. True when every
// pixel was written. The pool lends the buffers of the decode; all are given back before the
// call returns. On failure the surface is left as it was.
bool decodePng(MemoryPool* pool, const uint8_t* data, int32_t size, Surface& surface);
