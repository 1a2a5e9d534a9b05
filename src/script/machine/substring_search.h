#pragma once
// BytePattern: finds a byte pattern in a text in time linear in the text and without memory of
// its own (the two-way algorithm), for STRFIND, STRREP and MEMFIND. The script machine runs
// programs from the network, so a search must never cost text length times pattern length.

#include <cstdint>

struct BytePattern {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    int32_t split = -1;  // critical position: the right half starts at split + 1
    int32_t period = 1;
    bool periodic = false;  // the left half repeats inside the right half

    void prepare(const uint8_t* pattern, int32_t n);
    // Offset of the first occurrence at or after `from` in text[0 ... n-1], or -1. An empty
    // pattern occurs at `from` (when from <= n).
    int32_t findIn(const uint8_t* text, int32_t n, int32_t from) const;
};

// First offset of pattern in text, or -1.
int32_t findBytes(const uint8_t* text, int32_t n, const uint8_t* pattern, int32_t m);
