// Checksums. The CRC table is derived from the polynomial when the program is compiled.

#include "runtime/checksum.h"

namespace {

// Eight tables: entry[0] is the byte-at-a-time table; entry[k][n] is the CRC step of byte n
// followed by k zero bytes, so that eight bytes are folded in at once (the loads of one round
// do not wait on each other, as the one-byte steps do).
struct CrcTable {
    uint32_t entry[8][256];
};

constexpr CrcTable makeCrcTable() {
    CrcTable table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        table.entry[0][n] = value;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t before = table.entry[k - 1][n];
            table.entry[k][n] = (before >> 8) ^ table.entry[0][before & 0xFF];
        }
    }
    return table;
}

constexpr CrcTable crcTable = makeCrcTable();

uint32_t readLittle32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t crc32(const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const auto& t = crcTable.entry;
    uint32_t value = 0xFFFFFFFFu;
    for (; length >= 8; length -= 8, p += 8) {
        const uint32_t low = readLittle32(p) ^ value;
        const uint32_t high = readLittle32(p + 4);
        value = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
                t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
                t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; --length, ++p) value = (value >> 8) ^ t[0][(value ^ *p) & 0xFF];
    return ~value;
}

uint32_t byteSum(const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += p[i];
    return sum;
}
