// libFuzzer target of the PNG decoder, inflate and texture loading. The first byte picks the
// entry point; for one of them the harness rewrites every chunk's CRC first, so that mutated
// chunk data reaches inflate, the filters and the conversion instead of stopping at the CRC.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/inflate.h"
#include "graphics/png_decoder.h"
#include "graphics/texture.h"
#include "runtime/checksum.h"

namespace {
std::vector<uint8_t>& region() {
    static std::vector<uint8_t> r(64 << 20);
    return r;
}

void repairCrcs(std::vector<uint8_t>& png) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 |
                          png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12) return;
        uint32_t crc = crc32(png.data() + at + 4, length + 4);
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

void decode(MemoryPool& pool, const uint8_t* data, int32_t size) {
    PngHeader header;
    if (!header.read(data, size)) return;
    // Keep the surface within what the fuzzing pool holds.
    if (static_cast<int64_t>(header.width) * header.height > (1 << 22)) return;
    Surface surface;
    if (!surface.create(&pool, header.width, header.height)) return;
    decodePng(&pool, data, size, surface);
    surface.free();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    MemoryPool pool;
    pool.create(region().data(), static_cast<uint32_t>(region().size()));
    const uint8_t mode = data[0] % 4;
    std::vector<uint8_t> input(data + 1, data + size);
    const int32_t n = static_cast<int32_t>(input.size());
    switch (mode) {
        case 0:
            decode(pool, input.data(), n);
            break;
        case 1:
            repairCrcs(input);
            decode(pool, input.data(), n);
            break;
        case 2: {
            ByteBuffer out;
            out.init(&pool);
            inflateZlib(input.data(), n, out);
            out.release();
            break;
        }
        default: {
            repairCrcs(input);
            Surface texture;
            if (loadTexture(&pool, input.data(), n, texture)) texture.free();
            AlphaMap map;
            if (loadAlphaMap(&pool, input.data(), n, map)) map.free();
            break;
        }
    }
    return 0;
}
