#pragma once
// The sign tests LGZ ... LGLEZ (0 ... 4, the order of the fused families) as masks over the
// class of the value tested (bit 0: below zero, bit 1: zero, bit 2: above zero), for the loops
// that take the test from the entry they run.

#include <cstdint>

inline uint32_t signTestMask(int32_t test) {
    static const uint8_t masks[5] = {0x2, 0x4, 0x6, 0x1, 0x3};
    return masks[test];
}

inline bool signTestHolds(uint32_t mask, int32_t v) {
    const uint32_t sign = v > 0 ? 2u : v == 0 ? 1u : 0u;
    return ((mask >> sign) & 1u) != 0;
}
