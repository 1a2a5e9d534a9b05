// Fuzz target for the font module reader: any bytes are loaded as a font module file, then
// the same bytes are measured and drawn as text in the font's charset (and in UTF-16) onto a
// small surface, and the font is released; every block must go back to the pool.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/font_module.h"
#include "graphics/text_draw.h"
#include "runtime/memory_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Copy into an exact-size buffer so that the sanitizer sees any read past the end.
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> region(4 * size + (1u << 16));
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    FontModule font;
    font.init(&pool);
    font.load(input.empty() ? nullptr : input.data(), static_cast<int32_t>(size));

    Surface surface;
    if (!surface.create(&pool, 64, 48)) return 0;
    // The input as a zero-terminated text; three zero bytes end it as a UTF-16 text at either
    // byte alignment.
    std::vector<char> text(input.begin(), input.end());
    text.insert(text.end(), 3, 0);
    for (int32_t charset : {font.charset, int32_t(fontCharsetUtf8), int32_t(fontCharsetUtf16)}) {
        font.charset = charset;
        measureText(&font, text.data());
        drawText(surface, &font, 32, 24, static_cast<int32_t>(size % 9), text.data(), 0xC0FFFFFF);
    }
    surface.free();
    font.release();
    if (pool.liveCount != 0) __builtin_trap();
    return 0;
}
