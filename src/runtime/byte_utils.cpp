// Byte and string utilities. Memory move picks its direction by overlap so that overlapping
// ranges copy correctly either way.

#include "runtime/byte_utils.h"

#include <cstring>

// Wraps the C library's memory and string calls with checks for null and for counts of zero or
// less, and adds an in-place substring cut and a colour packer. Destinations are sized by the
// caller, as no function here knows their capacity.
bool memoryEqual(const void* a, const void* b, int32_t count) {
    if (!a || !b) return false;
    if (count <= 0) return true;
    return std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

void memoryMove(void* destination, const void* source, int32_t count) {
    if (count <= 0 || !destination || !source) return;
    std::memmove(destination, source, static_cast<size_t>(count));
}

void fillBytes(void* destination, uint8_t byte, int32_t count) {
    if (count <= 0 || !destination) return;
    std::memset(destination, byte, static_cast<size_t>(count));
}

int32_t stringLength(const char* text) {
    if (!text) return 0;
    return static_cast<int32_t>(std::strlen(text));
}

bool stringEqual(const char* a, const char* b) {
    // Two nulls are equal; a null and an empty string are not.
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

void stringConcat(char* destination, const char* text) {
    if (!destination || !text) return;
    char* end = destination + std::strlen(destination);
    // The length is taken before bytes move, so a string can be appended to itself; the extra byte
    // is the terminator.
    std::memmove(end, text, std::strlen(text) + 1);
}

const char* stringFind(const char* text, const char* pattern) {
    if (!text || !*text || !pattern) return nullptr;
    return std::strstr(text, pattern);
}

// Keeps positions a to b, both included and in either order: "hello" with 3 and 1 becomes "ell".
// Clamping leaves at least one character, so 9 and 12 give "o".
void stringCut(char* text, int32_t a, int32_t b) {
    if (!text || !*text) return;
    int32_t length = stringLength(text);
    auto clamp = [length](int32_t v) { return v < 0 ? 0 : (v > length - 1 ? length - 1 : v); };
    int32_t lo = clamp(a < b ? a : b);
    int32_t hi = clamp(a < b ? b : a);
    int32_t n = hi - lo + 1;
    std::memmove(text, text + lo, static_cast<size_t>(n));
    text[n] = 0;
}

// From the top byte down the order is a, d, c, b: 0x11, 0x22, 0x33, 0x44 give 0x11443322.
uint32_t packColor(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(d) << 16) |
           (static_cast<uint32_t>(c) << 8) | b;
}
