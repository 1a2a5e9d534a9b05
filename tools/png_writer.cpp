// The PNG container of the tools' writer: signature, chunks with their CRC, row filters and the
// zlib stream split over IDAT chunks.

#include "png_writer.h"

#include <cstdio>
#include <cstdlib>

#include "graphics/surface.h"

namespace pngw {
namespace {

// Packed sample rows become a complete PNG in memory, which can then be written to disk. Each row
// is filtered against the raw row above, the filtered rows are compressed as one zlib stream, and
// that stream is cut into chunks between the header and end chunks. Surfaces and RGBA buffers pass
// through the same encoder as every other format. The encoders do not check that the sizes match
// the data; the file writers report failure by returning false.
void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

int channels(int colorType) {
    switch (colorType) {
        case 0:
            return 1;
        case 2:
            return 3;
        // A palette pixel is a single index, so it counts as one sample like grey.
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

uint8_t paeth(int a, int b, int c) {
    // Signed ints are needed because this estimate can leave 0 ... 255. Ties must resolve in the
    // order a, b, c, as decoders do: a = 50, b = 80, c = 60 gives p = 70 and distances 20, 10, 10,
    // so b wins.
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters one row with type; previous is the unfiltered row above (zeros for the first).
void filterRow(int type, const uint8_t* row, const uint8_t* previous, size_t size, size_t bpp,
               uint8_t* out) {
    for (size_t i = 0; i < size; ++i) {
        // bpp steps back to the same byte of the pixel to the left; the first pixel has no left
        // neighbour and uses 0.
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = previous[i];
        int c = i >= bpp ? previous[i - bpp] : 0;
        int predictor = 0;
        switch (type) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4:
                predictor = paeth(a, b, c);
                break;
            default:
                break;
        }
        // The difference wraps modulo 256 and the decoder's addition wraps back: 5 with predictor
        // 10 is stored as 251. out must be separate from row, since later bytes still read the raw
        // values.
        out[i] = static_cast<uint8_t>(row[i] - predictor);
    }
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Bits are taken lowest first, so the polynomial is in its reflected form and the
            // shift goes right.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    // Starting from all ones makes leading zero bytes affect the result; the final inversion is
    // also part of the PNG checksum.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        // Reducing at each byte keeps both sums below 65521, so nothing overflows and b fits the
        // upper 16 bits. The single byte 97 gives 98 in both halves; empty input gives 1.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::vector<uint8_t> chunk(const char type[4], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    putBig32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // Skips the four length bytes, which the CRC does not cover.
    putBig32(out, crc32(out.data() + 4, data.size() + 4));
    return out;
}

std::vector<uint8_t> headerData(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                int interlace) {
    std::vector<uint8_t> out;
    putBig32(out, width);
    putBig32(out, height);
    out.push_back(static_cast<uint8_t>(bitDepth));
    out.push_back(static_cast<uint8_t>(colorType));
    // Compression method and filter method; PNG defines only 0 for each.
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(interlace));
    return out;
}

std::vector<uint8_t> encodeSamples(uint32_t width, uint32_t height, int colorType, int bitDepth,
                                   const std::vector<uint8_t>& rows, const Options& options) {
    const size_t bits = static_cast<size_t>(channels(colorType)) * bitDepth;
    // Rows end on a whole byte: 10 pixels of 1 bit take 2 bytes.
    const size_t rowSize = (width * bits + 7) / 8;
    // Below 8 bits per pixel the filters work on the preceding byte; 16-bit RGB steps back 6.
    const size_t bpp = bits < 8 ? 1 : bits / 8;
    std::vector<uint8_t> filtered;
    filtered.reserve((rowSize + 1) * height);
    std::vector<uint8_t> zero(rowSize, 0), candidate(rowSize), best(rowSize);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows.data() + y * rowSize;
        const uint8_t* previous = y > 0 ? row - rowSize : zero.data();
        int type = options.filter;
        if (type == Cycle) type = static_cast<int>(y % 5);
        if (type == Adaptive) {
            long bestScore = -1;
            for (int t = 0; t < 5; ++t) {
                filterRow(t, row, previous, rowSize, bpp, candidate.data());
                long score = 0;
                // Bytes count as signed distances from zero, so 255 costs 1 and 128 costs 128.
                // Small sums tend to compress better.
                for (uint8_t v : candidate) score += v < 128 ? v : 256 - v;
                // The strict comparison keeps the lowest type on a tie, and the negative start
                // accepts type 0 first.
                if (bestScore < 0 || score < bestScore) {
                    bestScore = score;
                    type = t;
                    best = candidate;
                }
            }
        } else {
            filterRow(type, row, previous, rowSize, bpp, best.data());
        }
        // The decoder reads the type ahead of each row to know how to undo it, so the type
        // actually chosen goes here, not Adaptive or Cycle.
        filtered.push_back(static_cast<uint8_t>(type));
        filtered.insert(filtered.end(), best.begin(), best.end());
    }
    std::vector<uint8_t> stream = zlibCompress(filtered, options);

    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> ihdr = chunk("IHDR", headerData(width, height, bitDepth, colorType));
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    // Pieces may cut the stream anywhere, because decoders join IDAT data: 10 bytes in pieces of 4
    // become 4, 4 and 2.
    size_t piece = options.idatSize ? options.idatSize : stream.size();
    for (size_t at = 0; at < stream.size(); at += piece) {
        size_t n = std::min(piece, stream.size() - at);
        std::vector<uint8_t> c =
            chunk("IDAT", std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n));
        out.insert(out.end(), c.begin(), c.end());
    }
    std::vector<uint8_t> iend = chunk("IEND", {});
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

std::vector<uint8_t> encodeRgba(uint32_t width, uint32_t height, const uint8_t* rgba,
                                const Options& options) {
    std::vector<uint8_t> rows(rgba, rgba + static_cast<size_t>(width) * height * 4);
    // At 32 bits per pixel the rows have no padding, so the buffer already has the packed layout.
    return encodeSamples(width, height, 6, 8, rows, options);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so that the file is closed even after a short write; it can also fail
    // itself while flushing buffered bytes.
    return std::fclose(f) == 0 && ok;
}

bool writeRgba(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
               const Options& options) {
    return writeFile(path, encodeRgba(width, height, rgba, options));
}

bool writeSurface(const std::string& path, const Surface& surface, const Options& options) {
    if (surface.empty()) return false;
    return writeRgba(path, static_cast<uint32_t>(surface.width),
                     static_cast<uint32_t>(surface.height),
                     reinterpret_cast<const uint8_t*>(surface.pixels), options);
}

}  // namespace pngw
