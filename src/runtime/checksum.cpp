// Checksums. The CRC table is derived from the polynomial when the program is compiled.

#include "runtime/checksum.h"

namespace {

struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable makeCrcTable() {
    CrcTable table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        table.entry[n] = value;
    }
    return table;
}

constexpr CrcTable crcTable = makeCrcTable();

}  // namespace

uint32_t crc32(const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t value = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i)
        value = (value >> 8) ^ crcTable.entry[(value ^ p[i]) & 0xFF];
    return ~value;
}

uint32_t byteSum(const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += p[i];
    return sum;
}
