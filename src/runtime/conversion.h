#pragma once
// Conversions between 32-bit numbers and text, and the number-text classifiers used by the
// assembler and the compiler. None allocates; all work on zero-terminated byte strings.

#include <cstdint>

int32_t textToInt(const char* text);
float textToFloat(const char* text);
// Bytes written without the terminator, or 0 when the buffer is too small.
int32_t intToText(int32_t value, char* buffer, int32_t size);
// Truncates to `decimals` fraction digits; writes "NaN" and returns 0 on overflow.
int32_t floatToText(float value, char* buffer, int32_t size, int32_t decimals);
bool isIntText(const char* text);
bool isFloatText(const char* text);
