// POW's number rules.

#include "script/machine/number_rules.h"

#include "runtime/math_functions.h"

namespace {

// Up to this exponent the float power multiplies one factor at a time.
constexpr int32_t exactPowerLimit = 4096;

double repeatedPower(double x, int32_t n) {
    if (n <= exactPowerLimit) return integerPower(x, n);
    // A larger exponent is built by squaring, so that one instruction never costs billions of
    // multiplications; the result runs into zero or infinity as the repeated product does.
    double result = 1.0;
    double b = x;
    for (uint32_t e = static_cast<uint32_t>(n); e != 0;) {
        if (e & 1) result *= b;
        e >>= 1;
        if (e != 0) b *= b;
    }
    return result;
}

}  // namespace

int32_t wrappingPower(int32_t base, int32_t exponent) {
    if (exponent == 0) return 1;
    if (exponent < 0) return 0;
    // Products modulo 2^32 do not depend on their grouping, so squaring gives the same result
    // as multiplying exponent times.
    uint32_t result = 1;
    uint32_t b = static_cast<uint32_t>(base);
    for (uint32_t e = static_cast<uint32_t>(exponent); e != 0; e >>= 1) {
        if (e & 1) result *= b;
        b *= b;
    }
    return static_cast<int32_t>(result);
}

float floatPower(float x, const ValueCell& s) {
    if (s.type == CellInteger) {
        return static_cast<float>(s.i >= 0 ? repeatedPower(x, s.i) : power(x, s.i));
    }
    float y = s.f;
    if (y >= 0.0f && y < 2147483648.0f && static_cast<float>(static_cast<int32_t>(y)) == y) {
        return static_cast<float>(repeatedPower(x, static_cast<int32_t>(y)));
    }
    return static_cast<float>(power(x, y));
}
