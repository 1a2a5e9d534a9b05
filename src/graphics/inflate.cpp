// DEFLATE decoding. A compressed block is first decoded into an array of 16-bit units (a literal
// byte, 256 for the end, or a length symbol of 257 or more followed by the match length and
// distance); the array is then expanded into the output, so that the output grows once per block.

#include "graphics/inflate.h"

#include "graphics/bit_reader.h"
#include "graphics/huffman_tree.h"
#include "runtime/vector.h"

namespace {
// Decodes DEFLATE data, bare or in a zlib wrapper, and appends the result to a ByteBuffer.
// inflateZlib checks the wrapper and calls inflateBlocks, which reads block headers and hands each
// body to inflateBlock. Stored bodies are copied directly; for the others huffmanBlock obtains the
// two trees, then runs decodeSymbols and expandUnits. The output doubles as the match history, so
// it must keep the earlier blocks' bytes while decoding goes on. A caller's bit position moves
// forward only past blocks that decoded completely.
const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Number of bits read after a length symbol and added to its base: symbol 266 has index 9, base 13
// and one extra bit, so it means 13 or 14.
const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol, together with distanceExtra: symbol 10 has base 33 and 4 extra bits,
// so it covers 33 to 48.
const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header lists the code-length code's lengths.
const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// Separates the two kinds of symbol: smaller values are literal bytes, larger ones are match
// lengths.
constexpr int32_t endOfBlock = 256;

bool storedBlock(BitReader& bits, ByteBuffer& output) {
    bits.alignToByte();
    // The length and its complement take 32 bits and must be present before the four bytes are
    // read directly.
    if (!bits.atLeast(32)) return false;
    int64_t at = bits.position >> 3;
    uint32_t len = bits.data[at] | static_cast<uint32_t>(bits.data[at + 1]) << 8;
    uint32_t nlen = bits.data[at + 2] | static_cast<uint32_t>(bits.data[at + 3]) << 8;
    // The second number is the one's complement of the first, so 5 must be paired with 65530.
    if (len + nlen != 65535) return false;
    if (at + 4 + len > bits.size) return false;
    if (!output.append(bits.data + at + 4, static_cast<int32_t>(len))) return false;
    // The payload was copied past the reader, so its position is moved to the bit after the last
    // copied byte.
    bits.position = (at + 4 + len) * 8;
    return true;
}

// The build results are not checked because the lengths are constant and fit: the 288 literal
// symbols need 575 nodes and the 30 distance symbols exactly the 60 of distanceNodes. Symbols 286
// and 287 take part to complete the code, but decodeSymbols rejects them.
void buildFixedTrees(HuffmanTree& literals, HuffmanTree& distances) {
    uint8_t lengths[288];
    for (int32_t s = 0; s < 288; ++s) {
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    literals.build(lengths, 288, HuffmanTree::maxNodes);
    for (int32_t s = 0; s < 30; ++s) lengths[s] = 5;
    distances.build(lengths, 30, HuffmanTree::distanceNodes);
}

bool readDynamicTrees(BitReader& bits, HuffmanTree& literals, HuffmanTree& distances) {
    // The header's 14 bits must end before the last two bytes of the data.
    if ((bits.position + 13) / 8 >= static_cast<int64_t>(bits.size) - 2) return false;
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits.read(5, hlit) || !bits.read(5, hdist) || !bits.read(4, hclen)) return false;
    int32_t literalCount = static_cast<int32_t>(hlit) + 257;
    int32_t distanceCount = static_cast<int32_t>(hdist) + 1;
    int32_t lengthCodeCount = static_cast<int32_t>(hclen) + 4;

    uint8_t codeLengths[19] = {};
    for (int32_t i = 0; i < lengthCodeCount; ++i) {
        uint32_t v = 0;
        if (!bits.read(3, v)) return false;
        // Lengths arrive in the order of codeLengthOrder; those the header leaves out stay 0,
        // meaning unused.
        codeLengths[codeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    HuffmanTree lengthCode;
    if (!lengthCode.build(codeLengths, 19, HuffmanTree::maxNodes)) return false;

    // Room for the largest counts the header can express, 257 + 31 literal and 1 + 31 distance
    // lengths.
    uint8_t lengths[288 + 32] = {};
    int32_t total = literalCount + distanceCount;
    int32_t n = 0;
    // Both sets of lengths are read as one sequence, so a repeat may run from the literal lengths
    // into the distance lengths.
    while (n < total) {
        int32_t symbol = lengthCode.decode(bits);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[n++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t extra = 0;
        uint8_t value = 0;
        int32_t repeat = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
            if (n == 0 || !bits.read(2, extra)) return false;
            value = lengths[n - 1];
            repeat = 3 + static_cast<int32_t>(extra);
        } else if (symbol == 17) {
            if (!bits.read(3, extra)) return false;
            // Symbol 17 writes 3 to 10 zeros and symbol 18 writes 11 to 138; value is still 0 for
            // both.
            repeat = 3 + static_cast<int32_t>(extra);
        } else {
            if (!bits.read(7, extra)) return false;
            repeat = 11 + static_cast<int32_t>(extra);
        }
        // A repeat past the announced total is an error; this also keeps writes inside the array.
        if (n + repeat > total) return false;
        while (repeat-- > 0) lengths[n++] = value;
    }
    // A distance code with no used symbols still builds. It suits a block of literals alone, since
    // decoding any distance from it fails.
    return literals.build(lengths, literalCount, HuffmanTree::maxNodes) &&
           distances.build(lengths + literalCount, distanceCount, HuffmanTree::distanceNodes);
}

// The narrowing loses nothing: the largest length is 258 and the largest distance 24577 + 8191 =
// 32768.
bool pushUnit(Vector& units, uint32_t value) {
    uint16_t unit = static_cast<uint16_t>(value);
    return units.push(&unit);
}

// Decodes symbols up to the end of the block into units; total receives the bytes they expand to.
bool decodeSymbols(BitReader& bits, const HuffmanTree& literals, const HuffmanTree& distances,
                   Vector& units, int64_t& total) {
    total = 0;
    for (;;) {
        int32_t symbol = literals.decode(bits);
        if (symbol < 0) return false;
        if (symbol < endOfBlock) {
            if (!pushUnit(units, static_cast<uint32_t>(symbol))) return false;
            ++total;
            continue;
        }
        if (symbol == endOfBlock) return pushUnit(units, endOfBlock);
        int32_t index = symbol - 257;
        // Symbols 286 and 287 can be coded but have no entry in the length tables.
        if (index >= 29) return false;
        uint32_t extra = 0;
        if (!bits.read(lengthExtra[index], extra)) return false;
        uint32_t length = lengthBase[index] + extra;
        int32_t distanceSymbol = distances.decode(bits);
        if (distanceSymbol < 0 || distanceSymbol >= 30) return false;
        if (!bits.read(distanceExtra[distanceSymbol], extra)) return false;
        uint32_t distance = distanceBase[distanceSymbol] + extra;
        if (!pushUnit(units, static_cast<uint32_t>(symbol)) || !pushUnit(units, length) ||
            !pushUnit(units, distance)) {
            return false;
        }
        // A match takes three units but counts as its full length, so that expandUnits can reserve
        // the exact output size.
        total += length;
    }
}

// Makes room for n more bytes at the end of output (their values are set by the caller).
bool extend(ByteBuffer& output, int64_t n) {
    static const uint8_t zeros[4096] = {};
    // Keeps the buffer below about 1 GiB, so the 32-bit sizes and positions cannot overflow.
    if (output.size + n > INT32_MAX / 2) return false;
    while (n > 0) {
        // Appends in pieces no larger than the zero array: 10000 bytes go in as 4096, 4096 and
        // 1808.
        int32_t step = n > 4096 ? 4096 : static_cast<int32_t>(n);
        if (!output.append(zeros, step)) return false;
        n -= step;
    }
    return true;
}

bool expandUnits(const Vector& units, int64_t total, ByteBuffer& output) {
    // The write position is taken before extend raises size, and the data pointer after it, so
    // that it belongs to the grown buffer.
    int32_t at = output.size;
    if (!extend(output, total)) return false;
    uint8_t* out = output.data;
    const uint16_t* unit = reinterpret_cast<const uint16_t*>(units.data);
    for (int32_t i = 0; i < units.count; ++i) {
        uint32_t u = unit[i];
        if (u < endOfBlock) {
            out[at++] = static_cast<uint8_t>(u);
            continue;
        }
        if (u == endOfBlock) break;
        // Both operands of a match must lie inside the array before they are read.
        if (i + 2 >= units.count) return false;
        int32_t length = unit[i + 1];
        int32_t distance = unit[i + 2];
        i += 2;
        // A match may reach into earlier blocks but not before the start of the buffer. Length 5
        // at distance 2 after "ab" appends "ababa".
        if (length == 0 || distance == 0 || distance > at) return false;
        // Byte by byte, so that an overlapping copy repeats its pattern.
        for (int32_t k = 0; k < length; ++k, ++at) out[at] = out[at - distance];
    }
    return true;
}

bool huffmanBlock(BitReader& bits, int32_t blockType, ByteBuffer& output) {
    HuffmanTree literals;
    HuffmanTree distances;
    if (blockType == BlockFixed) {
        buildFixedTrees(literals, distances);
    } else if (!readDynamicTrees(bits, literals, distances)) {
        return false;
    }
    Vector units;
    if (!units.init(output.pool, 2)) return false;
    int64_t total = 0;
    // Expansion starts only after the whole block has decoded, so a bad symbol adds nothing to the
    // output. The units are released on success and failure alike.
    bool ok =
        decodeSymbols(bits, literals, distances, units, total) && expandUnits(units, total, output);
    units.release();
    return ok;
}
}  // namespace

// Decodes one block body; bitPosition must already be past the three header bits. An unknown type
// fails, and on failure bitPosition is unchanged although output may already have grown.
bool inflateBlock(const uint8_t* data, int32_t size, int64_t& bitPosition, int32_t blockType,
                  ByteBuffer& output) {
    if (!data || size < 0 || bitPosition < 0) return false;
    BitReader bits;
    bits.data = data;
    bits.size = size;
    bits.position = bitPosition;
    bool ok = false;
    if (blockType == BlockStored) {
        ok = storedBlock(bits, output);
    } else if (blockType == BlockFixed || blockType == BlockDynamic) {
        ok = huffmanBlock(bits, blockType, output);
    }
    if (ok) bitPosition = bits.position;
    return ok;
}

bool inflateBlocks(const uint8_t* data, int32_t size, int64_t& bitPosition, ByteBuffer& output) {
    if (!data || size < 0) return false;
    for (;;) {
        BitReader bits;
        bits.data = data;
        bits.size = size;
        bits.position = bitPosition;
        uint32_t final = 0, type = 0;
        if (!bits.read(1, final) || !bits.read(2, type)) return false;
        // Works on a copy, so after a failure bitPosition still names the header of the block that
        // failed, while the blocks before it remain in output.
        int64_t position = bits.position;
        if (!inflateBlock(data, size, position, static_cast<int32_t>(type), output)) return false;
        bitPosition = position;
        if (final) return true;
    }
}

bool zlibHeaderValid(const uint8_t* data, int32_t size) {
    if (!data || size < 2) return false;
    uint32_t cmf = data[0], flg = data[1];
    // The two bytes, read as a big-endian number, must be a multiple of 31; the method must be 8,
    // the window at most 32 KiB and no preset dictionary announced. 78 9C passes: 30876 is 996
    // times 31.
    return (cmf * 256 + flg) % 31 == 0 && (cmf & 0x0F) == 8 && (cmf >> 4) < 8 && (flg & 0x20) == 0;
}

bool inflateZlib(const uint8_t* data, int32_t size, ByteBuffer& output) {
    if (!zlibHeaderValid(data, size)) return false;
    // Decoding starts after the two header bytes, which are 16 bits, and ends with the final
    // block.
    int64_t position = 16;
    return inflateBlocks(data, size, position, output);
}
