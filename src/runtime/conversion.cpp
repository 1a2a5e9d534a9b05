// Number/text conversions in 32-bit arithmetic: integers wrap, floats are truncated, never
// rounded, when printed.

#include "runtime/conversion.h"

namespace {
// Converts between zero-terminated text and 32-bit numbers, and tells integer text from float
// text. Parsing reports no errors, so callers that need to know whether text is a number ask the
// classifiers, which share numberShape. Float printing is built on intToText, once for the whole
// part and once for the fraction.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional sign and decimal digits, wrapping in 32 bits.
int32_t readInteger(const char*& p) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic makes overflow wrap in a defined way: "4294967297" reads as 1.
    uint32_t value = 0;
    while (isDigit(*p)) {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool numberShape(const char* text, bool& hasPoint) {
    hasPoint = false;
    if (!text || !*text) return false;
    char c = text[0];
    if (c != '-' && c != '.' && !isDigit(c)) return false;
    for (const char* p = text + 1; *p; ++p) {
        if (isDigit(*p)) continue;
        if (*p == '.') {
            if (hasPoint) return false;
            hasPoint = true;
            continue;
        }
        // An exponent counts only as a lowercase e followed by a sign, so "1e+5" passes and "1e5"
        // does not. Both characters are consumed here.
        if (*p == 'e' && (p[1] == '+' || p[1] == '-')) {
            ++p;
            continue;
        }
        return false;
    }
    return true;
}
}  // namespace

// Skips leading spaces only and stops at the first non-digit: "  42abc" gives 42, and text without
// digits gives 0.
int32_t textToInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ') ++p;
    return readInteger(p);
}

float textToFloat(const char* text) {
    if (!text) return 0.0f;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    double sum = 0.0;
    while (*p && *p != '.' && *p != 'E' && *p != 'e') {
        sum = sum * 10.0 + (*p - '0');
        ++p;
    }
    if (*p == 'E' || *p == 'e') {
        ++p;
        while (*p == ' ') ++p;
        int32_t exponent = readInteger(p);
        float power = 1.0f;
        if (exponent > 0) {
            // Stopping at infinity, or at zero in the loop below, keeps a huge exponent from
            // running for billions of steps.
            for (int32_t i = 0; i < exponent && power != __builtin_inff(); ++i) power *= 10.0f;
        } else {
            for (int32_t i = 0; i > exponent && power != 0.0f; --i) power /= 10.0f;
        }
        float result = static_cast<float>(sum * power);
        return negative ? -result : result;
    }
    if (*p == '.') {
        ++p;
        double scale = 10.0;
        while (*p) {
            // Each digit is divided by its own power of ten: "0.25" adds 2/10, then 5/100.
            sum += (*p - '0') / scale;
            scale *= 10.0;
            ++p;
        }
    }
    float result = static_cast<float>(sum);
    return negative ? result * -1.0f : result;
}

int32_t intToText(int32_t value, char* buffer, int32_t size) {
    if (size <= 0 || !buffer) return 0;
    int32_t n = 0;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        if (size < 2) return 0;
        buffer[n++] = '-';
        // Negating as unsigned also works for the most negative value, whose magnitude 2147483648
        // does not fit in int32_t.
        magnitude = 0u - magnitude;
    }
    int32_t digitsStart = n;
    do {
        // Needs room for this digit and the terminator, so 42 takes a size of 3. On failure the
        // buffer may hold unterminated digits.
        if (n + 2 > size) return 0;
        buffer[n++] = kDigits[magnitude % 10u];
        magnitude /= 10u;
    } while (magnitude != 0);
    // Digits were produced lowest first; the swap starts after the sign.
    for (int32_t i = digitsStart, j = n - 1; i < j; ++i, --j) {
        char t = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = t;
    }
    buffer[n] = 0;
    return n;
}

namespace {
// Float-to-integer truncation as the hardware does it: out-of-range values and NaN become the
// most negative integer, which the caller reads as overflow.
int32_t truncateFloat(float x) {
    // The lower bound is the next float below -2^31, so -2^31 itself passes. NaN fails both
    // comparisons and lands here too.
    if (!(x > -2147483904.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
}  // namespace

// Splits the value into a whole part and a scaled fraction: 1.0625 with 3 decimals gives 1 and 62,
// printed as "1.062". decimals must be at most 9, as 10^10 overflows scale.
int32_t floatToText(float value, char* buffer, int32_t size, int32_t decimals) {
    if (!buffer || size <= 0) return 0;
    int32_t scale = 1;
    for (int32_t i = 0; i < decimals; ++i) scale *= 10;
    int32_t whole = truncateFloat(value);
    float part = (value - static_cast<float>(whole)) * static_cast<float>(scale);
    if (part < 0) part = -part;
    int32_t fraction = truncateFloat(part);
    // part is not negative by now, so a negative fraction can only be truncateFloat's overflow
    // mark, as for NaN or 3e9.
    if (fraction < 0) {
        const char nan[] = "NaN";
        for (int32_t i = 0; i < 4 && i < size; ++i) buffer[i] = nan[i];
        buffer[size - 1 < 3 ? size - 1 : 3] = 0;
        return 0;
    }
    int32_t n = 0;
    // A whole part of 0 has lost its sign, so -0.5 gets its minus here.
    if (whole == 0 && value < 0) {
        if (size < 2) return 0;
        buffer[n++] = '-';
    }
    int32_t w = intToText(whole, buffer + n, size - n);
    if (w == 0) return 0;
    n += w;
    // Without room for a point, one digit and the terminator, the whole part alone is the result.
    if (decimals == 0 || n > size - 3) return n;
    buffer[n++] = '.';
    char digits[16];
    int32_t dl = intToText(fraction, digits, sizeof digits);
    // intToText drops leading zeros: 62 at 3 decimals needs one put back.
    int32_t zeros = decimals - dl;
    for (int32_t i = 0; i < zeros && n < size - 1; ++i) buffer[n++] = '0';
    for (int32_t i = 0; i < dl && i < decimals && n < size - 1; ++i) buffer[n++] = digits[i];
    buffer[n] = 0;
    return n;
}

bool isIntText(const char* text) {
    bool point = false;
    // numberShape must run first, because it sets point.
    return numberShape(text, point) && !point;
}

bool isFloatText(const char* text) {
    bool point = false;
    return numberShape(text, point) && point;
}
