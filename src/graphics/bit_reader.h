#pragma once
// BitReader: reads the bits of a DEFLATE stream least significant bit first, never past the end
// of its data. Inflate and the Huffman trees read through it.

#include <cstdint>

struct BitReader {
    const uint8_t* data = nullptr;
    int32_t size = 0;      // bytes of data
    int64_t position = 0;  // next bit, counted from bit 0 of byte 0

    bool atLeast(int64_t bits) const { return position + bits <= static_cast<int64_t>(size) * 8; }

    // Reads count bits (0 ... 16), the first one read becoming bit 0 of value. False, with the
    // position unchanged, when the data ends first.
    bool read(int32_t count, uint32_t& value) {
        if (count < 0 || count > 16 || !atLeast(count)) return false;
        uint32_t v = 0;
        for (int32_t i = 0; i < count; ++i) {
            int64_t p = position + i;
            v |= static_cast<uint32_t>((data[p >> 3] >> (p & 7)) & 1u) << i;
        }
        position += count;
        value = v;
        return true;
    }

    bool readBit(uint32_t& bit) {
        if (!atLeast(1)) return false;
        bit = (data[position >> 3] >> (position & 7)) & 1u;
        ++position;
        return true;
    }

    // Moves to the start of the next byte unless already there.
    void alignToByte() { position = (position + 7) & ~static_cast<int64_t>(7); }
};
