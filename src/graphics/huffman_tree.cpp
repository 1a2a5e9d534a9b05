// Canonical code assignment (lengths to codes, shortest codes first, symbols in order within a
// length) and the bit-by-bit tree that inflate decodes with.

#include "graphics/huffman_tree.h"

namespace {
int32_t newNode(HuffmanTree& tree) {
    if (tree.count >= tree.limit) return -1;
    int32_t n = tree.count++;
    tree.child[n][0] = 0;
    tree.child[n][1] = 0;
    tree.symbol[n] = -1;
    return n;
}
}  // namespace

bool HuffmanTree::build(const uint8_t* lengths, int32_t symbolCount, int32_t nodeLimit) {
    count = 0;
    limit = nodeLimit < 1 ? 1 : (nodeLimit > maxNodes ? maxNodes : nodeLimit);
    if (newNode(*this) != 0) return false;
    if (symbolCount < 0 || symbolCount > 0x7FFF) return false;

    int32_t lengthCount[maxCodeLength + 1] = {};
    for (int32_t s = 0; s < symbolCount; ++s) {
        if (lengths[s] > maxCodeLength) return false;
        ++lengthCount[lengths[s]];
    }
    lengthCount[0] = 0;
    uint32_t nextCode[maxCodeLength + 1] = {};
    uint32_t code = 0;
    for (int32_t bits = 1; bits <= maxCodeLength; ++bits) {
        code = (code + static_cast<uint32_t>(lengthCount[bits - 1])) << 1;
        nextCode[bits] = code;
    }

    for (int32_t s = 0; s < symbolCount; ++s) {
        int32_t length = lengths[s];
        if (length == 0) continue;
        uint32_t c = nextCode[length]++;
        if (c >= (1u << length)) return false;  // more codes of this length than fit
        int32_t node = 0;
        for (int32_t bit = length - 1; bit >= 0; --bit) {
            if (symbol[node] >= 0) return false;  // the path runs through a shorter code
            int32_t b = static_cast<int32_t>((c >> bit) & 1u);
            int32_t next = child[node][b];
            if (next == 0) {
                next = newNode(*this);
                if (next < 0) return false;
                child[node][b] = static_cast<int16_t>(next);
            } else if (bit == 0) {
                return false;  // the code is taken or is the prefix of a longer one
            }
            node = next;
        }
        symbol[node] = static_cast<int16_t>(s);
    }
    return true;
}

int32_t HuffmanTree::decode(BitReader& bits) const {
    int32_t node = 0;
    while (symbol[node] < 0) {
        uint32_t bit = 0;
        if (!bits.readBit(bit)) return -1;
        node = child[node][bit];
        if (node == 0) return -1;
    }
    return symbol[node];
}
