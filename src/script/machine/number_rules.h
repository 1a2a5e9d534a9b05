#pragma once
// The power rules of POW on script numbers: two integers multiply with wrapping; otherwise the
// result is a float, from repeated multiplication in double precision for a whole exponent of 0
// or more, else from the general power function (runtime/math_functions.h).

#include <cstdint>

#include "script/machine/value_cell.h"

// base multiplied exponent times in 32 bits; 1 for exponent 0, 0 for a negative exponent.
int32_t wrappingPower(int32_t base, int32_t exponent);
// x raised to the number in s (an integer or a float cell).
float floatPower(float x, const ValueCell& s);
