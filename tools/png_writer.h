#pragma once
// PNG writer of the maintainer tools: the asset generators write their pictures with it and the
// tests build their PNG fixtures with it (every colour type and bit depth the game reads, each
// row filter, several IDAT chunks, stored, fixed or dynamic Huffman blocks). It is a separate
// implementation from the game's decoder (its own CRC, Adler-32 and deflate), so a round trip
// through both checks one against the other.

#include <cstdint>
#include <string>
#include <vector>

struct Surface;

namespace pngw {

enum class Deflate { Stored, Fixed, Dynamic, Mixed };  // Mixed: block types in turn

// Row filter: 0 ... 4 for one type on every row, Adaptive picks per row the one with the
// smallest sum of absolute differences, Cycle uses type y % 5 on row y.
constexpr int Adaptive = -1;
constexpr int Cycle = -2;

struct Options {
    Deflate deflate = Deflate::Dynamic;
    int filter = Adaptive;
    size_t idatSize = 0;      // split the zlib stream into IDAT chunks of this size; 0: one
    size_t blockSymbols = 0;  // start a new deflate block after this many symbols; 0: 65536
    bool matches = true;      // look for repeated strings (off: literals only)
};

uint32_t crc32(const uint8_t* data, size_t size);
uint32_t adler32(const uint8_t* data, size_t size);

// A zlib stream (header, deflate blocks, Adler-32) of data.
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, const Options& options);

// One chunk: length, type, data, CRC over type and data.
std::vector<uint8_t> chunk(const char type[4], const std::vector<uint8_t>& data);
// The 13 data bytes of an IHDR chunk.
std::vector<uint8_t> headerData(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                int interlace = 0);

// A PNG of packed sample rows (each row (width * bits per pixel + 7) / 8 bytes, no filter byte),
// for any colour type and bit depth; the caller makes sure they fit.
std::vector<uint8_t> encodeSamples(uint32_t width, uint32_t height, int colorType, int bitDepth,
                                   const std::vector<uint8_t>& rows, const Options& options = {});

// A PNG of colour type 6, bit depth 8, from width * height * 4 bytes red, green, blue, alpha.
std::vector<uint8_t> encodeRgba(uint32_t width, uint32_t height, const uint8_t* rgba,
                                const Options& options = {});

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeRgba(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
               const Options& options = {});
// A surface's pixels are red, green, blue, alpha in memory, so they are written as they stand.
bool writeSurface(const std::string& path, const Surface& surface, const Options& options = {});

}  // namespace pngw
