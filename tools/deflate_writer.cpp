// The tools' deflate: greedy LZ77 over a hash chain, then stored, fixed or dynamic Huffman
// blocks. Dynamic code lengths are Huffman lengths, limited to 15 (7 for the code-length code)
// by halving the frequencies until they fit.

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "png_writer.h"

namespace pngw {
namespace {

// Entry i is the shortest length of symbol 257 + i, and lengthExtra[i] is the number of bits that
// tell how far above it the length lies. 258 has an entry of its own without extra bits, although
// 227 with five bits would reach it too.
const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last entry reaches 24577 + 8191 = 32768, exactly the window of findMatches.
const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the header sends the lengths of the code-length code. The symbols at the end
// are seldom used, so the tail can often be cut.
const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// Both fields need 16 bits: a length goes up to 258 and a distance up to 32768.
struct Symbol {
    uint16_t literal;   // 0 ... 255, or a length of 3 ... 258 when distance > 0
    uint16_t distance;  // 0 for a literal
};

// Packs bits into bytes from the lowest bit up. Between calls fewer than 8 bits wait in buffer.
// The vector is shared with the caller, and bytes may be appended to it directly only after
// flush(), or they would land ahead of the waiting bits.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t buffer = 0;
    int count = 0;
    explicit BitWriter(std::vector<uint8_t>& o) : out(o) {}
    // Takes the low bits of value, lowest first: put(6, 3) sends 0, 1, 1. With 0 bits nothing is
    // written, so callers need no test for symbols without extra bits.
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            buffer |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                out.push_back(static_cast<uint8_t>(buffer));
                buffer = 0;
                count = 0;
            }
        }
    }
    // Huffman codes go out most significant bit first.
    void code(uint32_t value, int bits) {
        // The reverse order of put: code(6, 3) sends 1, 1, 0. The decoder walks the code tree from
        // its root and needs the top bit first.
        for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    }
    // Fills the open byte with zero bits. On a byte boundary it adds nothing, so a second call
    // does no harm.
    void flush() {
        if (count > 0) out.push_back(static_cast<uint8_t>(buffer));
        buffer = 0;
        count = 0;
    }
};

// The last base not above the length. 12 gives index 8, base 11, with one extra bit of value 1.
// The length must be at least 3, or the search runs off the front of the table.
int lengthSymbol(int length) {
    int i = 28;
    while (lengthBase[i] > length) --i;
    return i;
}
// Works like lengthSymbol: distance 100 gives index 13, base 97, and the rest 3 goes into five
// extra bits. The distance must be at least 1.
int distanceSymbol(int distance) {
    int i = 29;
    while (distanceBase[i] > distance) --i;
    return i;
}

// The symbols expand to exactly the bytes of data, in order; zlibCompress counts on this to find
// the bytes of a block. Without matches each byte becomes a literal.
std::vector<Symbol> findMatches(const std::vector<uint8_t>& data, bool matches) {
    std::vector<Symbol> symbols;
    symbols.reserve(data.size());
    const size_t n = data.size();
    // Deflate allows no distance above 32768. The chain limit bounds the time on repetitive data,
    // at the price of missing some longer matches.
    const int window = 32768, hashSize = 1 << 15, maxChain = 64;
    // head holds the newest position for each hash and previous links a position to the next older
    // one with the same hash; -1 ends a chain.
    std::vector<int> head(hashSize, -1), previous(n, -1);
    // Reads three bytes, so i + 2 must be below n; both users check that first. Different triples
    // can share a hash, so a candidate's bytes are still compared.
    auto hashAt = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (hashSize - 1);
    };
    auto insert = [&](size_t i) {
        if (i + 2 >= n) return;
        int h = hashAt(i);
        previous[i] = head[h];
        head[h] = static_cast<int>(i);
    };
    size_t i = 0;
    while (i < n) {
        int bestLength = 0, bestDistance = 0;
        if (matches && i + 2 < n) {
            int candidate = head[hashAt(i)];
            // The chain runs from the newest position to older ones, so distances only grow and
            // the first one beyond the window ends the search.
            for (int chain = 0; candidate >= 0 && chain < maxChain; ++chain) {
                int distance = static_cast<int>(i) - candidate;
                if (distance > window) break;
                int length = 0;
                // The limit keeps the comparison inside the data. The match may run into the bytes
                // it produces: ten equal bytes become one literal and a match of length 9 at
                // distance 1.
                int limit = static_cast<int>(std::min<size_t>(258, n - i));
                while (length < limit && data[candidate + length] == data[i + length]) ++length;
                // Being strict, this keeps the nearest of equally long matches, and a short
                // distance never needs more extra bits.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    if (length == limit) break;
                }
                candidate = previous[candidate];
            }
        }
        // Deflate has no symbol for a length below 3, and a shared hash may match fewer bytes than
        // that.
        if (bestLength >= 3) {
            symbols.push_back(
                {static_cast<uint16_t>(bestLength), static_cast<uint16_t>(bestDistance)});
            // The positions inside a match are entered too, so later matches can start there.
            for (int k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            symbols.push_back({data[i], 0});
            insert(i);
            ++i;
        }
    }
    return symbols;
}

// Huffman code lengths of the frequencies, at most limit bits; unused symbols get 0.
std::vector<int> codeLengths(std::vector<uint32_t> frequency, int limit) {
    const size_t count = frequency.size();
    // Each round builds a tree and measures its depth. If it is too deep, the halved frequencies
    // move closer together and the next round is flatter. In the end all are 1 and the tree is
    // balanced, at most 9 deep for 286 symbols, so the loop ends for the limits used here.
    for (;;) {
        std::vector<int> lengths(count, 0);
        using Node = std::pair<uint64_t, int>;
        // The smallest frequency comes first, and equal ones go by node number, so the same input
        // gives the same lengths.
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        // The tree as an array: used symbols come first, in order, then the merged nodes. -1 marks
        // a node without a parent.
        std::vector<int> parent;
        for (size_t s = 0; s < count; ++s) {
            if (frequency[s] == 0) continue;
            queue.push({frequency[s], static_cast<int>(parent.size())});
            parent.push_back(-1);
        }
        std::vector<int> leafOf;
        for (size_t s = 0; s < count; ++s) {
            if (frequency[s] > 0) leafOf.push_back(static_cast<int>(s));
        }
        size_t leaves = parent.size();
        // A single leaf is its own root at depth 0, but 0 means unused, so it gets one bit.
        if (leaves == 1) {
            lengths[leafOf[0]] = 1;
            return lengths;
        }
        // The two rarest nodes are joined until one is left. Frequencies 1, 1, 2 join the first
        // two, then that pair with the third, giving lengths 2, 2, 1.
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            int id = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[a.second] = id;
            parent[b.second] = id;
            queue.push({a.first + b.first, id});
        }
        int longest = 0;
        for (size_t leaf = 0; leaf < leaves; ++leaf) {
            int depth = 0;
            for (int p = static_cast<int>(leaf); parent[p] >= 0; p = parent[p]) ++depth;
            lengths[leafOf[leaf]] = depth;
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return lengths;
        for (uint32_t& f : frequency) {
            // Rounding up keeps a used symbol above 0: 5 becomes 3 and 1 stays 1. At 0 it would
            // lose its code.
            if (f > 0) f = (f + 1) / 2;
        }
    }
}

// Canonical codes from lengths (the same rule the decoder uses).
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    int counts[16] = {};
    for (int l : lengths) ++counts[l];
    // Unused symbols take no codes; counted here they would shift all codes that follow.
    counts[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        // The first code of a length follows the last shorter one, with a bit added. Lengths 2, 1,
        // 3, 3 start at 0, 2 and 6, so the symbols get 10, 0, 110 and 111.
        code = (code + counts[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] > 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// Codes and lengths are parallel, indexed by symbol. Literals are 0 to 255, 256 ends a block and
// lengths start at 257.
struct Codes {
    std::vector<int> literalLengths, distanceLengths;
    std::vector<uint32_t> literalCodes, distanceCodes;
};

Codes fixedCodes() {
    Codes c;
    c.literalLengths.resize(288);
    // Symbols 286 and 287 are never written but have to be counted: the 9-bit codes start at (48 +
    // 152) * 2 = 400, and without these two all of them would shift.
    for (int s = 0; s < 288; ++s) c.literalLengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    c.distanceLengths.assign(30, 5);
    c.literalCodes = canonicalCodes(c.literalLengths);
    c.distanceCodes = canonicalCodes(c.distanceLengths);
    return c;
}

void writeSymbols(BitWriter& bits, const Symbol* symbols, size_t count, const Codes& c) {
    for (size_t i = 0; i < count; ++i) {
        const Symbol& s = symbols[i];
        if (s.distance == 0) {
            bits.code(c.literalCodes[s.literal], c.literalLengths[s.literal]);
            continue;
        }
        int l = lengthSymbol(s.literal);
        bits.code(c.literalCodes[257 + l], c.literalLengths[257 + l]);
        // The decoder expects this order: length code, its extra bits, distance code, its extra
        // bits.
        bits.put(s.literal - lengthBase[l], lengthExtra[l]);
        int d = distanceSymbol(s.distance);
        bits.code(c.distanceCodes[d], c.distanceLengths[d]);
        bits.put(s.distance - distanceBase[d], distanceExtra[d]);
    }
    // Deflate blocks carry no symbol count, so even an empty block needs this end symbol.
    bits.code(c.literalCodes[256], c.literalLengths[256]);
}

// Writes the dynamic header and returns the codes it announces.
Codes writeDynamicHeader(BitWriter& bits, const Symbol* symbols, size_t count) {
    std::vector<uint32_t> literalFrequency(286, 0), distanceFrequency(30, 0);
    for (size_t i = 0; i < count; ++i) {
        if (symbols[i].distance == 0) {
            ++literalFrequency[symbols[i].literal];
        } else {
            ++literalFrequency[257 + lengthSymbol(symbols[i].literal)];
            ++distanceFrequency[distanceSymbol(symbols[i].distance)];
        }
    }
    // The end symbol is not in the list but is written once, so it needs a code.
    literalFrequency[256] = 1;
    if (std::count_if(literalFrequency.begin(), literalFrequency.end(),
                      [](uint32_t f) { return f > 0; }) < 2) {
        ++literalFrequency[0];
    }
    // A block of literals alone uses no distances. Two made-up ones give a complete code with two
    // leaves, and they are never written.
    if (std::count_if(distanceFrequency.begin(), distanceFrequency.end(),
                      [](uint32_t f) { return f > 0; }) < 2) {
        ++distanceFrequency[0];
        ++distanceFrequency[1];
    }
    Codes c;
    c.literalLengths = codeLengths(literalFrequency, 15);
    c.distanceLengths = codeLengths(distanceFrequency, 15);
    // Only trailing zeros are cut, and never the end symbol at 256, since the header cannot
    // announce fewer than 257.
    int hlit = 286;
    while (hlit > 257 && c.literalLengths[hlit - 1] == 0) --hlit;
    int hdist = 30;
    while (hdist > 1 && c.distanceLengths[hdist - 1] == 0) --hdist;

    // Both lists form one sequence, so a run may cross from the literal lengths into the distance
    // lengths, which deflate allows.
    std::vector<int> all(c.literalLengths.begin(), c.literalLengths.begin() + hlit);
    all.insert(all.end(), c.distanceLengths.begin(), c.distanceLengths.begin() + hdist);
    // Run-length code the lengths with 16, 17 and 18.
    struct Run {
        int symbol, extra, extraBits;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j] == all[i]) ++j;
        int run = static_cast<int>(j - i);
        if (all[i] == 0) {
            // Symbol 18 stands for 11 to 138 zeros and 17 for 3 to 10. A run of 140 becomes one 18
            // with extra 127 and two plain zeros.
            while (run >= 11) {
                int r = std::min(run, 138);
                runs.push_back({18, r - 11, 7});
                run -= r;
            }
            if (run >= 3) {
                runs.push_back({17, run - 3, 3});
                run = 0;
            }
            while (run-- > 0) runs.push_back({0, 0, 0});
        } else {
            // Symbol 16 repeats the length before it 3 to 6 times, so the value goes out once
            // first. Nine eights become 8, a 16 for six more, and two plain eights.
            runs.push_back({all[i], 0, 0});
            --run;
            while (run >= 3) {
                int r = std::min(run, 6);
                runs.push_back({16, r - 3, 2});
                run -= r;
            }
            while (run-- > 0) runs.push_back({all[i], 0, 0});
        }
        i = j;
    }
    std::vector<uint32_t> runFrequency(19, 0);
    for (const Run& r : runs) ++runFrequency[r.symbol];
    if (std::count_if(runFrequency.begin(), runFrequency.end(), [](uint32_t f) { return f > 0; }) <
        2) {
        // Adds a second symbol, chosen so that it is not the one already in use.
        ++runFrequency[runs[0].symbol == 0 ? 1 : 0];
    }
    // These lengths are sent in three bits each, so 7 is the most they can be.
    std::vector<int> runLengths = codeLengths(runFrequency, 7);
    std::vector<uint32_t> runCodes = canonicalCodes(runLengths);
    int hclen = 19;
    while (hclen > 4 && runLengths[codeLengthOrder[hclen - 1]] == 0) --hclen;

    // The counts are sent less their minimum: 286 goes out as 29, which fits five bits.
    bits.put(hlit - 257, 5);
    bits.put(hdist - 1, 5);
    bits.put(hclen - 4, 4);
    for (int i = 0; i < hclen; ++i) bits.put(runLengths[codeLengthOrder[i]], 3);
    for (const Run& r : runs) {
        bits.code(runCodes[r.symbol], runLengths[r.symbol]);
        bits.put(r.extra, r.extraBits);
    }
    // Made from the uncut lengths. The cut entries are zeros and take no codes, so the decoder
    // arrives at the same numbers.
    c.literalCodes = canonicalCodes(c.literalLengths);
    c.distanceCodes = canonicalCodes(c.distanceLengths);
    return c;
}

void writeStored(std::vector<uint8_t>& out, BitWriter& bits, const uint8_t* data, size_t size,
                 bool last) {
    size_t at = 0;
    // Runs once even for size 0, so empty input still gives a block. The length field has 16 bits,
    // hence pieces of at most 65535 bytes.
    do {
        size_t n = std::min<size_t>(65535, size - at);
        // Only the last piece of the last call may carry the final mark; a decoder stops after it.
        bool final = last && at + n == size;
        bits.put(final ? 1 : 0, 1);
        bits.put(0, 2);
        // The length of a stored block starts on a byte boundary, and from here on bytes go
        // straight to out.
        bits.flush();
        // The length, low byte first, then its complement as a check: 5 is written as 05 00 FA FF.
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data + at, data + at + n);
        at += n;
    } while (at < size);
}

}  // namespace

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, const Options& options) {
    std::vector<uint8_t> out = {0x78, 0x01};  // deflate, 32 KiB window; 0x7801 % 31 == 0
    BitWriter bits(out);
    // A blockSymbols of 0 means the default size. It counts symbols here, but bytes in the stored
    // branch.
    const size_t perBlock = options.blockSymbols ? options.blockSymbols : 65536;
    if (options.deflate == Deflate::Stored) {
        size_t per = options.blockSymbols ? std::min<size_t>(options.blockSymbols, 65535) : 65535;
        size_t at = 0;
        do {
            size_t n = std::min(per, data.size() - at);
            writeStored(out, bits, data.data() + at, n, at + n == data.size());
            at += n;
        } while (at < data.size());
    } else {
        std::vector<Symbol> symbols = findMatches(data, options.matches);
        // Mixed streams need the bytes of each block for its stored form.
        size_t byteAt = 0;
        int blockIndex = 0;
        size_t at = 0;
        do {
            size_t n = std::min(perBlock, symbols.size() - at);
            bool last = at + n == symbols.size();
            size_t bytes = 0;
            for (size_t i = at; i < at + n; ++i) {
                // A match stands for as many bytes as it is long, a literal for one.
                bytes += symbols[i].distance ? symbols[i].literal : 1;
            }
            Deflate type = options.deflate;
            if (type == Deflate::Mixed) {
                // The blocks take turns: 0 is dynamic, 1 fixed, 2 stored, 3 dynamic again. Matches
                // may reach back across blocks of any kind, since the window covers the whole
                // output.
                type = blockIndex % 3 == 0   ? Deflate::Dynamic
                       : blockIndex % 3 == 1 ? Deflate::Fixed
                                             : Deflate::Stored;
            }
            if (type == Deflate::Stored) {
                writeStored(out, bits, data.data() + byteAt, bytes, last);
            } else {
                bits.put(last ? 1 : 0, 1);
                bits.put(type == Deflate::Fixed ? 1 : 2, 2);
                // The dynamic header goes out while the codes are made, so this has to stay
                // between the block type and the symbols.
                Codes c = type == Deflate::Fixed ? fixedCodes()
                                                 : writeDynamicHeader(bits, symbols.data() + at, n);
                writeSymbols(bits, symbols.data() + at, n, c);
            }
            byteAt += bytes;
            at += n;
            ++blockIndex;
        } while (at < symbols.size());
    }
    // The checksum starts on a byte boundary, so the last open byte is finished first.
    bits.flush();
    uint32_t a = adler32(data.data(), data.size());
    // The checksum is of the uncompressed data, highest byte first, unlike the lengths of stored
    // blocks.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(a >> shift));
    return out;
}

}  // namespace pngw
