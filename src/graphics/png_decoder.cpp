// PNG decoding in stages over whole buffers: the chunk walk collects the IDAT data, inflate
// turns it into filtered rows, the rows are unfiltered in place and finally converted into
// surface pixels. Nothing is stored into the surface until every stage has succeeded.

#include "graphics/png_decoder.h"

#include "graphics/inflate.h"
#include "runtime/byte_buffer.h"
#include "runtime/checksum.h"

namespace {
// Turns a PNG file held in memory into surface pixels. decodePng accepts the header through
// PngHeader::read, matches the surface against it and owns two pool buffers, which decodeStages
// fills and consumes: collectImageData gathers the compressed bytes, inflateZlib expands them,
// unfilter restores the samples and convertPixel makes colours of them. The format code picked by
// formatOf ties the steps together, since it fixes the bits per pixel and so the row size, the
// filter distance and the conversion case.
const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr int32_t firstChunk = 33;  // signature 8, IHDR framing 12, IHDR data 13

// Big-endian read. The casts come before the shifts because a byte of 128 or more shifted by 24
// would overflow a signed int. Bytes 0, 0, 1, 2 give 258.
uint32_t big32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool typeIs(const uint8_t* type, const char* name) {
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

// Relies on the PngFormat codes of one colour type being consecutive: colour type 2 at depth 16
// has index 4 and gives PngRgb8 + 1, which is PngRgb16. Pairs without a code, such as 16-bit grey
// or palette images, give -1.
int32_t formatOf(int32_t colorType, int32_t bitDepth) {
    int32_t depthIndex = bitDepth == 1    ? 0
                         : bitDepth == 2  ? 1
                         : bitDepth == 4  ? 2
                         : bitDepth == 8  ? 3
                         : bitDepth == 16 ? 4
                                          : -1;
    if (depthIndex < 0) return -1;
    switch (colorType) {
        case 0:
            return depthIndex < 4 ? PngGrey1 + depthIndex : -1;
        case 4:
            return depthIndex < 4 ? PngGreyAlpha1 + depthIndex : -1;
        case 2:
            return depthIndex >= 3 ? PngRgb8 + depthIndex - 3 : -1;
        case 6:
            return depthIndex >= 3 ? PngRgba8 + depthIndex - 3 : -1;
        default:
            return -1;
    }
}

// The CRC over a chunk's type and data (length bytes) starting at its type.
bool crcMatches(const uint8_t* type, uint32_t length) {
    // The caller must have made sure that the type, the data and the four CRC bytes behind them
    // lie inside the buffer, as nothing is bounded here.
    return crc32(type, length + 4) == big32(type + 4 + length);
}

// Walks the chunks after IHDR, collecting the IDAT data into idat.
bool collectImageData(const uint8_t* data, int32_t size, ByteBuffer& idat) {
    int64_t at = firstChunk;
    while (at < size) {
        // A chunk takes at least 12 bytes: length, type and CRC. This test also keeps the
        // subtraction two lines below from going negative, where the cast would turn it into a
        // huge limit.
        if (size - at < 12) return false;
        uint32_t length = big32(data + at);
        if (length > static_cast<uint64_t>(size - at - 12)) return false;
        const uint8_t* type = data + at + 4;
        if (!crcMatches(type, length)) return false;
        if (typeIs(type, "IDAT")) {
            // The data of several IDAT chunks forms one continuous zlib stream, so the pieces are
            // joined before anything is inflated.
            if (!idat.append(type + 4, static_cast<int32_t>(length))) return false;
        } else if (typeIs(type, "IEND")) {
            return true;  // nothing after the end marker belongs to the image
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return false;  // a critical chunk this decoder does not know (PLTE among them)
        }
        // Reached after IDAT and after ancillary chunks, whose type starts with a lowercase
        // letter; the latter are skipped once their CRC has matched.
        at += 12 + static_cast<int64_t>(length);
    }
    return true;
}

// Picks whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. Ties go to
// a, then b, an order the format fixes. For 10, 20, 15 the estimate is 15, the distances are 5, 5,
// 0 and c wins.
uint8_t paeth(int32_t a, int32_t b, int32_t c) {
    int32_t p = a + b - c;
    int32_t pa = p > a ? p - a : a - p;
    int32_t pb = p > b ? p - b : b - p;
    int32_t pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; each row keeps its filter byte in front of it.
bool unfilter(uint8_t* rows, int32_t height, int32_t rowSize, int32_t bytesPerPixel) {
    const int64_t stride = static_cast<int64_t>(rowSize) + 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* line = rows + y * stride;
        uint8_t filter = line[0];
        uint8_t* row = line + 1;
        const uint8_t* above = y > 0 ? row - stride : nullptr;
        if (filter > 4) return false;
        for (int32_t i = 0; i < rowSize; ++i) {
            // Neighbours must already be restored bytes, hence the order left to right and top to
            // bottom. Those outside the image count as 0.
            int32_t a = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
            int32_t b = above ? above[i] : 0;
            int32_t c = above && i >= bytesPerPixel ? above[i - bytesPerPixel] : 0;
            int32_t predictor = 0;
            switch (filter) {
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
            // The sum wraps modulo 256 as the filters require: 200 + 100 is stored as 44.
            row[i] = static_cast<uint8_t>(row[i] + predictor);
        }
    }
    return true;
}

// A sample of bits (1, 2, 4) at bit offset within row, most significant bits first.
uint32_t packedSample(const uint8_t* row, int64_t bitOffset, int32_t bits) {
    // A sample never straddles two bytes, because offsets are multiples of the sample width. With
    // 2 bits at offset 10, byte 1 is shifted right by 4 and masked with 3.
    uint32_t byte = row[bitOffset >> 3];
    int32_t shift = 8 - bits - static_cast<int32_t>(bitOffset & 7);
    return (byte >> shift) & ((1u << bits) - 1);
}

Color convertPixel(const uint8_t* row, int32_t x, int32_t format, int32_t bitsPerPixel) {
    // Each factor is 255 divided by the largest sample, so full scale becomes 255: 1 * 255, 3 *
    // 85, 15 * 17.
    static const uint32_t scale[5] = {0, 255, 85, 0, 17};  // by bits per sample 1, 2, 4
    switch (format) {
        case PngGrey1:
        case PngGrey2:
        case PngGrey4: {
            uint32_t g = packedSample(row, static_cast<int64_t>(x) * bitsPerPixel, bitsPerPixel);
            g *= scale[bitsPerPixel];
            return makeColor(g, g, g, 255);
        }
        case PngGrey8:
            return makeColor(row[x], row[x], row[x], 255);
        case PngGreyAlpha1:
        case PngGreyAlpha2:
        case PngGreyAlpha4: {
            int32_t sampleBits = bitsPerPixel / 2;
            // Steps over the grey sample to the alpha behind it: at 4 bits per pixel, pixel 3 has
            // its alpha at bit 14.
            int64_t at = static_cast<int64_t>(x) * bitsPerPixel + sampleBits;
            uint32_t alpha = packedSample(row, at, sampleBits) * scale[sampleBits];
            return makeColor(255, 255, 255, alpha);
        }
        case PngGreyAlpha8: {
            const uint8_t* p = row + static_cast<int64_t>(x) * 2;
            return makeColor(p[0], p[0], p[0], p[1]);
        }
        case PngRgb8: {
            const uint8_t* p = row + static_cast<int64_t>(x) * 3;
            return makeColor(p[0], p[1], p[2], 255);
        }
        case PngRgb16: {
            const uint8_t* p = row + static_cast<int64_t>(x) * 6;
            // Samples of 16 bits are stored high byte first, and only that byte is kept.
            return makeColor(p[0], p[2], p[4], 255);
        }
        case PngRgba8: {
            const uint8_t* p = row + static_cast<int64_t>(x) * 4;
            return makeColor(p[0], p[1], p[2], p[3]);
        }
        // Only PngRgba16 arrives here, since the header's format comes from formatOf.
        default: {
            const uint8_t* p = row + static_cast<int64_t>(x) * 8;
            return makeColor(p[0], p[2], p[4], p[6]);
        }
    }
}

// May return at any stage without cleaning up, because decodePng releases both buffers whatever
// the result.
bool decodeStages(const uint8_t* data, int32_t size, const PngHeader& header, Surface& surface,
                  ByteBuffer& idat, ByteBuffer& image) {
    if (!collectImageData(data, size, idat)) return false;
    if (!inflateZlib(idat.data, idat.size, image)) return false;
    idat.release();

    // Rows are padded to whole bytes: 10 pixels of 1 bit take 17 / 8 = 2 bytes. The filter byte is
    // counted separately, as the + 1 below.
    const int64_t rowSize = (static_cast<int64_t>(header.width) * header.bitsPerPixel + 7) / 8;
    const int64_t needed = (rowSize + 1) * header.height;
    if (rowSize > INT32_MAX - 1 || image.size < needed) return false;
    // Rounded up so that formats under 8 bits per pixel filter against the previous byte, a
    // distance of 1.
    int32_t bytesPerPixel = (header.bitsPerPixel + 7) / 8;
    if (!unfilter(image.data, header.height, static_cast<int32_t>(rowSize), bytesPerPixel)) {
        return false;
    }
    for (int32_t y = surface.clipTop; y <= surface.clipBottom; ++y) {
        const uint8_t* row = image.data + (rowSize + 1) * y + 1;
        uint32_t* out = surface.row(y);
        for (int32_t x = surface.clipLeft; x <= surface.clipRight; ++x) {
            out[x] = convertPixel(row, x, header.format, header.bitsPerPixel);
        }
    }
    return true;
}
}  // namespace

int32_t pngBitsPerPixel(int32_t format) {
    // Indexed by the PngFormat values, so both must change together.
    static const int32_t bits[12] = {1, 2, 4, 8, 2, 4, 8, 16, 24, 48, 32, 64};
    return format >= 0 && format < 12 ? bits[format] : 0;
}

bool PngHeader::read(const uint8_t* data, int32_t size) {
    // The last byte examined is data[28], the interlace method, so 29 bytes are the minimum.
    if (!data || size <= 28) return false;
    for (int32_t i = 0; i < 8; ++i) {
        if (data[i] != signature[i]) return false;
    }
    if (!typeIs(data + 12, "IHDR")) return false;
    uint32_t w = big32(data + 16), h = big32(data + 20);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
    int32_t code = formatOf(data[25], data[24]);
    if (code < 0) return false;
    if (data[26] != 0 || data[27] != 0 || data[28] != 0) return false;
    // Fields are set only after every check, so a rejected header leaves the struct untouched.
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    format = code;
    bitsPerPixel = pngBitsPerPixel(code);
    return true;
}

bool decodePng(MemoryPool* pool, const uint8_t* data, int32_t size, Surface& surface) {
    PngHeader header;
    if (!pool || !header.read(data, size)) return false;
    // IHDR is framed and checked like every other chunk: 13 bytes of data and a matching CRC.
    if (size < firstChunk || big32(data + 8) != 13 || !crcMatches(data + 12, 13)) return false;
    // The clip coordinates of the surface index the decoded rows directly, which needs equal
    // sizes.
    if (surface.empty() || surface.width != header.width || surface.height != header.height) {
        return false;
    }
    ByteBuffer idat;
    ByteBuffer image;
    idat.init(pool);
    image.init(pool);
    bool ok = decodeStages(data, size, header, surface, idat, image);
    idat.release();
    image.release();
    return ok;
}
