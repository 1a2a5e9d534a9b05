// Texture loading: BMP, TRAW and PNG in that order.

#include "graphics/texture.h"

#include "graphics/png_decoder.h"

namespace {
// Building the value byte by byte works at any address and with any host byte order. The casts
// keep the shift by 24 out of signed int.
uint32_t little32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
int32_t signed32(const uint8_t* p) {
    return static_cast<int32_t>(little32(p));
}

bool startsWith(const uint8_t* data, int32_t size, const char* magic, int32_t length) {
    if (size < length) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (data[i] != static_cast<uint8_t>(magic[i])) return false;
    }
    return true;
}

// At least 54 bytes are required, which is what lets loadBmp read its header fields, up to byte
// 29, without further checks.
bool isBmp(const uint8_t* data, int32_t size) {
    return size > 53 && startsWith(data, size, "BM", 2);
}

// 5-bit channel to 8 bits, truncating.
uint32_t scale5(uint32_t v) {
    return (v & 31u) * 255u / 31u;
}

bool loadBmp(MemoryPool* pool, const uint8_t* data, int32_t size, Surface& texture) {
    const int64_t offset = little32(data + 10);
    const int32_t width = signed32(data + 18);
    const int32_t height = signed32(data + 22);
    const int32_t bits = data[28] | data[29] << 8;
    // Stays 0 for a depth other than 16, 24 or 32; the size check and the pixel loop are then
    // skipped and the surface remains as created.
    int64_t rowSize = 0;
    if (bits == 24 || bits == 16) {
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as
        // 16.
        rowSize = (static_cast<int64_t>(width) * (bits / 8) + 3) / 4 * 4;
    } else if (bits == 32) {
        rowSize = static_cast<int64_t>(width) * 4;
    }
    if (width <= 0 || height <= 0) return false;  // a top-down file cannot be created
    // Testing rowSize against size first bounds it below 2^31, so the product with height cannot
    // overflow 64 bits.
    if (rowSize > 0 && (rowSize > size || offset + rowSize * height > size)) return false;
    Surface s;
    if (!s.create(pool, width, height)) return false;
    if (rowSize > 0) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* in = data + offset + rowSize * (height - 1 - y);  // rows bottom-up
            uint32_t* out = s.row(y);
            for (int32_t x = 0; x < width; ++x) {
                if (bits == 16) {
                    uint32_t p = in[x * 2] | static_cast<uint32_t>(in[x * 2 + 1]) << 8;
                    // Red is in bits 10-14, green in 5-9, blue in 0-4; scale5 masks off the rest,
                    // so bit 15 is ignored. A channel of 16 becomes 4080 / 31 = 131.
                    out[x] = makeColor(scale5(p >> 10), scale5(p >> 5), scale5(p), 255);
                } else if (bits == 24) {
                    const uint8_t* b = in + x * 3;
                    out[x] = makeColor(b[2], b[1], b[0], 255);
                } else {
                    const uint8_t* b = in + x * 4;
                    // Blending over a zeroed pixel multiplies the colour by alpha and keeps alpha
                    // itself: red 200 with alpha 128 is stored as red 100, alpha 128.
                    s.plot(x, y, makeColor(b[2], b[1], b[0], b[3]));
                }
            }
        }
    }
    // The caller's record is written only here, after success. Pixels it held before are not
    // freed, so the caller must release them first.
    texture = s;
    return true;
}

// True for a TRAW header whose pixels are all present; width and height are then set.
bool trawSize(const uint8_t* data, int32_t size, int32_t& width, int32_t& height) {
    if (size <= 11 || !startsWith(data, size, "TRAW", 4)) return false;
    width = signed32(data + 4);
    height = signed32(data + 8);
    // Dividing the bytes after the 12-byte header by 4 avoids multiplying the pixel count, which
    // could overflow: 44 bytes allow at most 8 pixels. Zero sizes pass here and are left to
    // create.
    return width >= 0 && height >= 0 &&
           static_cast<int64_t>(width) * height <= (static_cast<int64_t>(size) - 12) / 4;
}

// Does no bounds checks of its own; call it only with the width and height that trawSize accepted
// for the same data.
bool loadTraw(MemoryPool* pool, const uint8_t* data, int32_t width, int32_t height,
              Surface& texture) {
    Surface s;
    if (!s.create(pool, width, height)) return false;
    const uint8_t* p = data + 12;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, p += 4) s.plot(x, y, makeColor(p[0], p[1], p[2], p[3]));
    }
    texture = s;
    return true;
}
}  // namespace

bool loadTexture(MemoryPool* pool, const uint8_t* data, int32_t size, Surface& texture) {
    if (!pool || !data || size <= 0) return false;
    // Once the data counts as BMP, loadBmp's answer is final; a failure there does not fall
    // through to the other formats.
    if (isBmp(data, size)) return loadBmp(pool, data, size, texture);
    int32_t width = 0, height = 0;
    if (trawSize(data, size, width, height)) return loadTraw(pool, data, width, height, texture);
    PngHeader header;
    if (!header.read(data, size)) return false;
    Surface s;
    // The surface takes its size from the header alone and must exist before decoding, because
    // decodePng fills it in place.
    if (!s.create(pool, header.width, header.height)) return false;
    if (!decodePng(pool, data, size, s)) {
        s.free();  // a refused picture leaves nothing behind
        return false;
    }
    texture = s;
    return true;
}

bool loadAlphaMap(MemoryPool* pool, const uint8_t* data, int32_t size, AlphaMap& map) {
    // No data counts as nothing to load, not as a failure: the result is true and map stays as it
    // was.
    if (!data || size <= 0) return true;
    // Two matching bytes are enough for refusal here, whereas loadTexture also wants the full
    // 54-byte length.
    if (startsWith(data, size, "BM", 2)) return false;
    int32_t width = 0, height = 0;
    if (!trawSize(data, size, width, height)) return true;
    AlphaMap m;
    // The pool is looked at only once a map is really needed, so a null pool matters only for
    // valid TRAW data.
    if (!pool || !m.create(pool, width, height)) return false;
    const uint8_t* p = data + 12;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = m.row(y);
        // Byte 3 of each 4-byte pixel is its alpha; the colour bytes are skipped.
        for (int32_t x = 0; x < width; ++x, p += 4) out[x] = p[3];
    }
    map = m;
    return true;
}
