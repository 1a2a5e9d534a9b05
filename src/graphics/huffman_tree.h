#pragma once
// HuffmanTree: a canonical Huffman code of DEFLATE held as a binary tree in a fixed node array
// and decoded one bit at a time. Inflate builds one per literal/length, distance and code-length
// code of every compressed block. The tree lives wherever its owner puts it (on the stack
// inside inflate); it allocates nothing.

#include <cstdint>

#include "graphics/bit_reader.h"

struct HuffmanTree {
    static constexpr int32_t maxNodes = 576;      // literal/length code of 288 symbols
    static constexpr int32_t distanceNodes = 60;  // distance code of 30 symbols
    static constexpr int32_t maxCodeLength = 15;

    // Node 0 is the root. A child index of 0 means "no child" (the root is nobody's child);
    // symbol is -1 for inner nodes.
    int16_t child[maxNodes][2];
    int16_t symbol[maxNodes];
    int32_t count = 0;
    int32_t limit = maxNodes;

    // Assigns canonical codes to symbols 0 ... symbolCount - 1 from their lengths (0 = unused,
    // at most 15) and links them into a tree of at most nodeLimit nodes. False when a length is
    // out of range, the lengths overfill the code space or the tree needs more nodes.
    bool build(const uint8_t* lengths, int32_t symbolCount, int32_t nodeLimit);

    // Walks from the root one bit at a time; the symbol, or -1 when the data ends or the path
    // leaves the tree.
    int32_t decode(BitReader& bits) const;
};
