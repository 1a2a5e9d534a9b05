// ortivex-cli texture FILE [--rgba OUT]: loads FILE as a texture (BMP, TRAW or PNG, tried in the
// game's order) and optionally writes its pixels as raw red, green, blue, alpha bytes.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/command.h"
#include "graphics/texture.h"
#include "runtime/memory_pool.h"

namespace {

constexpr uint64_t largestPool = uint64_t{1} << 30;

void noteExhaustion(void* userData, int) {
    *static_cast<bool*>(userData) = true;
}

int runTexture(CliArgs& args) {
    std::string rgbaPath;
    bool rgba = args.option("--rgba", rgbaPath);
    if (args.bad || !args.positional(1, 1)) return cliUsageError("texture");
    const std::string& file = args.words[0];
    std::string data;
    if (!readWholeFile(file, data)) {
        std::fprintf(stderr, "ortivex-cli: cannot read %s\n", file.c_str());
        return ExitUnreadable;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int32_t size = data.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(data.size());
    // The format is known only once loaded: a pool that runs dry is doubled and the load tried
    // again, up to the size of the largest picture the bench takes.
    uint64_t poolSize = (uint64_t{1} << 24) + 16 * static_cast<uint64_t>(data.size());
    for (;;) {
        if (poolSize > largestPool) poolSize = largestPool;
        std::unique_ptr<uint8_t[]> region(new (std::nothrow) uint8_t[poolSize]);
        if (!region) break;
        MemoryPool pool;
        pool.create(region.get(), static_cast<uint32_t>(poolSize));
        bool exhausted = false;
        pool.outOfMemory = noteExhaustion;
        pool.userData = &exhausted;
        Surface texture;
        if (loadTexture(&pool, bytes, size, texture)) {
            std::printf("%dx%d\n", texture.width, texture.height);
            if (rgba && !writeWholeFile(rgbaPath, texture.pixels,
                                        static_cast<size_t>(texture.width) * texture.height * 4)) {
                std::fprintf(stderr, "ortivex-cli: cannot write %s\n", rgbaPath.c_str());
                return ExitUnreadable;
            }
            return ExitOk;
        }
        if (!exhausted || poolSize == largestPool) break;
        poolSize *= 2;
    }
    std::printf("rejected\n");
    return ExitRefused;
}

CliRegistration texture{"texture", "texture FILE [--rgba OUT]",
                        "Loads a BMP, TRAW or PNG picture as a texture; --rgba writes its pixels.",
                        runTexture};

}  // namespace
