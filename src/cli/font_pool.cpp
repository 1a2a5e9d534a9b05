// The sheet commands' pool and font.

#include "cli/font_pool.h"

#include <cstdio>

#include "cli/command.h"

// Reads the font file before anything else, because its size decides how large the pool must be;
// the pool must then exist before the font can be loaded into it.
int openFontPool(const std::string& fontPath, uint32_t sheetBytes, PoolRegion& region,
                 FontModule& font) {
    std::string fontData;
    if (!readWholeFile(fontPath, fontData)) return cliCannotRead(fontPath);
    // Adding 4095 and clearing the low 12 bits rounds up: 10000 sheet bytes and a 1000-byte font
    // need 18000, which becomes 20480.
    const uint32_t poolSize =
        (sheetBytes + 8 * static_cast<uint32_t>(fontData.size() & 0xFFFFFF) + 4095) & ~4095u;
    if (!region.create(poolSize)) {
        std::fprintf(stderr, "ortivex-cli: no memory for a pool of %u bytes\n", poolSize);
        return ExitUnreadable;
    }
    font.init(&region.pool);
    if (!font.load(reinterpret_cast<const uint8_t*>(fontData.data()),
                   static_cast<int32_t>(fontData.size()))) {
        std::fprintf(stderr, "ortivex-cli: %s is not a loadable font module\n", fontPath.c_str());
        return ExitUnreadable;
    }
    return ExitOk;
}
