// ortivex-cli texture FILE [--rgba OUT]: loads FILE as a texture (BMP, TRAW or PNG, tried in the
// game's order) and optionally writes its pixels as raw red, green, blue, alpha bytes.

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "graphics/texture.h"

namespace {

constexpr uint64_t largestPool = uint64_t{1} << 30;

int runTexture(CliArgs& args) {
    std::string rgbaPath;
    bool rgba = args.option("--rgba", rgbaPath);
    if (args.bad || !args.positional(1, 1)) return cliUsageError("texture");
    const std::string& file = args.words[0];
    std::string data;
    if (!readWholeFile(file, data)) return cliCannotRead(file);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int32_t size = data.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(data.size());
    // The format is known only once loaded: a pool that runs dry is doubled and the load tried
    // again, up to the size of the largest picture the bench takes.
    GrowingPool pools((uint64_t{1} << 24) + 16 * static_cast<uint64_t>(data.size()), largestPool);
    while (pools.next()) {
        Surface texture;
        if (loadTexture(&pools.pool(), bytes, size, texture)) {
            std::printf("%dx%d\n", texture.width, texture.height);
            if (rgba && !writeWholeFile(rgbaPath, texture.pixels,
                                        static_cast<size_t>(texture.width) * texture.height * 4)) {
                return cliCannotWrite(rgbaPath);
            }
            return ExitOk;
        }
    }
    std::printf("rejected\n");
    return ExitRefused;
}

CliRegistration texture{"texture", "texture FILE [--rgba OUT]",
                        "Loads a BMP, TRAW or PNG picture as a texture; --rgba writes its pixels.",
                        runTexture,
                        "options:\n"
                        "  --rgba OUT   write the texture's pixels to OUT as raw RGBA bytes, rows\n"
                        "               from the top, as they stand after loading\n"
                        "\n"
                        "Prints one line:\n"
                        "  WIDTHxHEIGHT   loaded\n"
                        "  rejected       no loader takes the file (exit 1)\n"};

}  // namespace
