// ortivex-cli png FILE [--rgba OUT]: reads a PNG file's header and decodes its picture as the
// game does, optionally writing the decoded pixels as raw red, green, blue, alpha bytes.

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "graphics/png_decoder.h"

namespace {

// Pictures are small; a header asking for more than this is not decoded by the bench.
constexpr uint64_t largestPool = uint64_t{1} << 30;

// What a decode of this header needs: the surface, the IDAT copy, the inflated rows while the
// output buffer doubles, and the block's 16-bit symbols.
uint64_t poolSizeFor(const PngHeader& header, size_t fileSize) {
    uint64_t pixels = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    uint64_t rowSize = (static_cast<uint64_t>(header.width) * header.bitsPerPixel + 7) / 8;
    uint64_t raw = (rowSize + 1) * static_cast<uint64_t>(header.height);
    uint64_t size =
        (uint64_t{1} << 20) + 2 * static_cast<uint64_t>(fileSize) + 4 * pixels + 12 * raw;
    return (size + 4095) & ~uint64_t{4095};  // the pool keeps its tables at the aligned end
}

int runPng(CliArgs& args) {
    std::string rgbaPath;
    bool rgba = args.option("--rgba", rgbaPath);
    if (args.bad || !args.positional(1, 1)) return cliUsageError("png");
    const std::string& file = args.words[0];
    std::string data;
    if (!readWholeFile(file, data)) return cliCannotRead(file);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int32_t size = data.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(data.size());
    PngHeader header;
    if (!header.read(bytes, size)) {
        std::printf("rejected\n");
        return ExitRefused;
    }
    const uint64_t poolSize = poolSizeFor(header, data.size());
    PoolRegion region;
    Surface surface;
    bool decoded = false;
    if (poolSize <= largestPool && region.create(poolSize)) {
        decoded = surface.create(&region.pool, header.width, header.height) &&
                  decodePng(&region.pool, bytes, size, surface);
    } else {
        std::fprintf(stderr, "ortivex-cli: %dx%d is too large a picture\n", header.width,
                     header.height);
    }
    if (!decoded) {
        std::printf("decode failed\n");
        return ExitRefused;
    }
    std::printf("%dx%d format %d\n", header.width, header.height, header.format);
    if (rgba && !writeWholeFile(rgbaPath, surface.pixels,
                                static_cast<size_t>(surface.width) * surface.height * 4)) {
        return cliCannotWrite(rgbaPath);
    }
    return ExitOk;
}

CliRegistration png{"png", "png FILE [--rgba OUT]",
                    "Decodes a PNG picture; --rgba writes its pixels as raw RGBA bytes.", runPng,
                    "options:\n"
                    "  --rgba OUT   write the decoded pixels to OUT: width x height x 4 bytes,\n"
                    "               red, green, blue, alpha, rows from the top\n"
                    "\n"
                    "Prints one line:\n"
                    "  WIDTHxHEIGHT format CODE   decoded; CODE is the header's format code\n"
                    "  rejected                   the header is refused (exit 1)\n"
                    "  decode failed              the pixel data does not decode (exit 1)\n"};

}  // namespace
