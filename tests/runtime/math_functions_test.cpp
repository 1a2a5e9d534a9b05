/*
 * Compares the runtime's own sine, power, square root and arctangent with the standard library or
 * with exact values. Two helpers set the strictness: one measures how many representable doubles
 * lie between two results, the other demands identical bits. Fixed tables cover special operands
 * and boundaries, and random inputs from fixed seeds cover the space between them, so a failure
 * can be repeated. Where the functions differ from the standard library on purpose, the expected
 * value is written out instead.
 */
#include "runtime/math_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

// Distance in units in the last place; NaN against NaN counts as equal.
int64_t ulpDistance(double a, double b) {
    // A NaN against a number gives the largest distance, so it fails whatever limit the caller
    // sets.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    // Also makes 0.0 and -0.0 equal, so tests that care about the sign of zero check it
    // separately.
    if (a == b) return 0;
    int64_t ia;
    int64_t ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    // Negative doubles grow in magnitude as their bit pattern counts up, so they are mirrored to
    // give one rising scale. -0.0 maps to 0 and the smallest negative subnormal to -1, which puts
    // it 2 away from the smallest positive one.
    if (ia < 0) ia = INT64_MIN - ia;
    if (ib < 0) ib = INT64_MIN - ib;
    return ia > ib ? ia - ib : ib - ia;
}

bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    // Comparing bytes tells -0.0 from 0.0, which == does not. NaNs were accepted above because
    // their payload bits may differ.
    return std::memcmp(&a, &b, 8) == 0;
}

TEST(Sine, MatchesTheSeriesOnOneTurn) {
    EXPECT_NEAR(sine(pi / 2), 1.0, 1e-15);
    // 7.0 is more than one turn, about 6.283, so this tests the reduction.
    EXPECT_NEAR(sine(7.0), sine(7.0 - 2 * pi), 1e-14);
    EXPECT_NEAR(sine(-7.0), -sine(7.0), 1e-15);
    EXPECT_EQ(sine(0.0), 0.0);
    for (double x = -6.0; x <= 6.0; x += 0.37) EXPECT_NEAR(sine(x), std::sin(x), 1e-10) << x;
    EXPECT_TRUE(std::isnan(sine(nan)));
    EXPECT_TRUE(std::isnan(sine(inf)));
}

TEST(DegreeSine, ReducesByWholeTurnsInSinglePrecision) {
    struct Case {
        float degrees;
        float sine;
        float cosine;
    };
    // 390 and 720.5 degrees must act like 30 and 0.5 degrees. The tolerance is absolute because
    // several expected values are zero, where a relative one would allow no error.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},          {90.0f, 1.0f, 0.0f},
        {180.0f, 0.0f, -1.0f},       {270.0f, -1.0f, 0.0f},
        {30.0f, 0.5f, 0.8660254f},   {390.0f, 0.5f, 0.8660254f},
        {-30.0f, -0.5f, 0.8660254f}, {720.5f, 0.0087265f, 0.9999619f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(degreeSine(c.degrees), c.sine, 2e-6f) << c.degrees;
        EXPECT_NEAR(degreeCosine(c.degrees), c.cosine, 2e-6f) << c.degrees;
    }
    // The reduction keeps the fraction: 360.25 degrees and 0.25 degrees give the same bits.
    EXPECT_EQ(degreeSine(360.25f), degreeSine(0.25f));
}

TEST(IntegerPower, MultipliesAndStopsAtTheLimits) {
    EXPECT_EQ(integerPower(2.0, 10), 1024.0);
    // A negative count does no multiplications and leaves the starting 1; it does not give the
    // reciprocal 0.125.
    EXPECT_EQ(integerPower(2.0, -3), 1.0);
    EXPECT_EQ(integerPower(2.0, 0), 1.0);
    EXPECT_EQ(integerPower(-3.0, 3), -27.0);
    EXPECT_EQ(integerPower(1e200, 2), inf);
    // Stopping early keeps the sign that the skipped multiplications would give.
    EXPECT_EQ(integerPower(-1e200, 3), -inf);
    EXPECT_EQ(integerPower(-1e200, 4), inf);
    // This comparison also passes for +0.0, so the next line checks the sign bit.
    EXPECT_EQ(integerPower(-1e-200, 3), -0.0);
    EXPECT_TRUE(std::signbit(integerPower(-1e-200, 3)));
    EXPECT_FALSE(std::signbit(integerPower(-1e-200, 4)));
    EXPECT_EQ(integerPower(0.0, 5), 0.0);
    // 2^-1074 is the smallest positive double, so this product is still exact.
    EXPECT_EQ(integerPower(0.5, 1074), 5e-324);
    EXPECT_EQ(integerPower(0.5, 1075), 5e-324);  // stopped at the smallest subnormal
    // A huge count ends at once when the product saturates.
    EXPECT_EQ(integerPower(10.0, INT32_MAX), inf);
    EXPECT_EQ(integerPower(1.5, 3), 3.375);
}

TEST(Power, SpecialOperandsFollowTheClassicRules) {
    struct Case {
        double x;
        double y;
    };
    // Rows where the result must match the standard library bit for bit.
    const Case same[] = {
        {nan, 0.0},
        {inf, 0.0},
        {0.0, 0.0},
        {-0.0, -0.0},
        {2.0, nan},
        {nan, 2.0},
        {0.0, 3.0},
        {-0.0, 3.0},
        {-0.0, 4.0},
        {0.0, -3.0},
        {-0.0, -3.0},
        {-0.0, -4.0},
        {-0.0, 0.5},
        {0.0, -0.5},
        {inf, 2.0},
        {inf, -2.0},
        {-inf, 3.0},
        {-inf, -3.0},
        {-inf, 4.0},
        {-inf, -4.0},
        {-inf, 0.5},
        {2.0, inf},
        {2.0, -inf},
        {0.5, inf},
        {0.5, -inf},
        {-2.0, inf},
        {-0.5, -inf},
        {-2.0, 0.5},
        {-8.0, 1.0 / 3.0},
        {-2.0, 3.0},
        {-2.0, -3.0},
        {-2.0, 4.0},
        {3.0, 1.0},
        {3.0, -1.0},
        {3.0, 2.0},
        {4.0, 0.5},
        {1.0, 5.0},
        {-1.0, 5.0},
        {-1.0, 4.0},
        {-1.0, 0.5},
        {10.0, 400.0},
        {10.0, -400.0},
        {-10.0, 401.0},
        {2.0, 1024.0},
        {2.0, -1074.0},
        {2.0, -1075.0},
        {2.0, -1080.0},
        {1.0000001, 1e10},
        {0.9999999, 1e10},
        {1.0000001, 1e20},
        {0.9999999, -1e20},
        {-1.0000001, 3e9 + 1},
        {5e-324, 0.5},
        {5e-324, 2.0},
        {1.7976931348623157e308, 1.0},
    };
    for (const Case& c : same) {
        // The bits matter for the zeros: -0.0 to the power 3 is -0.0, but to the power 4 it is
        // 0.0.
        EXPECT_TRUE(sameBits(power(c.x, c.y), std::pow(c.x, c.y)))
            << c.x << " ** " << c.y << " gave " << power(c.x, c.y);
    }
    // The classic routine treats (+-1) ** +-inf and 1 ** NaN as undefined, where the later C
    // standard says 1.
    const Case undefined[] = {{1.0, inf}, {1.0, -inf}, {-1.0, inf}, {-1.0, -inf}, {1.0, nan}};
    for (const Case& c : undefined) EXPECT_TRUE(std::isnan(power(c.x, c.y))) << c.x << c.y;
}

TEST(Power, AgreesWithTheStandardLibraryWithinOneUlp) {
    struct Case {
        double x;
        double y;
    };
    const Case cases[] = {
        {2.0, 0.5},       {2.0, 10.0},      {10.0, -3.0},
        {1.5, 2.5},       {0.1, 0.3},       {123.456, 7.89},
        {1e-300, 0.01},   {1e300, -0.9},    {2.2250738585072014e-308, 0.5},
        {4.9e-324, 0.25}, {0.999999, 1e6},  {1.000001, -1e6},
        {7.0, 364.0},     {-7.0, 364.0},    {-7.0, 365.0},
        {3.0, -700.0},    {1.2345, 3000.0}, {0.5, 1074.5},
    };
    for (const Case& c : cases) {
        EXPECT_LE(ulpDistance(power(c.x, c.y), std::pow(c.x, c.y)), 1) << c.x << " ** " << c.y;
    }
    std::mt19937_64 random(7);
    // 1000 to the power 60 is 1e180, well within the range of a double, so large bases do not turn
    // the comparison into infinity against infinity.
    std::uniform_real_distribution<double> base(0.0, 1000.0);
    std::uniform_real_distribution<double> exponent(-60.0, 60.0);
    for (int i = 0; i < 20000; ++i) {
        double x = base(random);
        double y = exponent(random);
        ASSERT_LE(ulpDistance(power(x, y), std::pow(x, y)), 1) << x << " ** " << y;
        // A negative base has a real result only for a whole exponent. Rounding down gives odd and
        // even ones, so both signs of the result occur: -2.5 becomes -3.
        double n = std::floor(y);
        ASSERT_LE(ulpDistance(power(-x, n), std::pow(-x, n)), 1) << -x << " ** " << n;
    }
    // Ties two separate routines together: the power 0.5 must agree with the square root.
    EXPECT_NEAR(power(2.0, 0.5), squareRoot(2.0), 1e-15);
}

TEST(SquareRoot, RefinesTheEstimateAndKeepsTheEdges) {
    for (double x : {1.0, 2.0, 4.0, 0.25, 1e-300, 1e300, 1.7976931348623157e308, 3.0, 10.0}) {
        EXPECT_LE(ulpDistance(squareRoot(x), std::sqrt(x)), 2) << x;
    }
    std::mt19937_64 random(3);
    // Drawing the exponent rather than the value spreads the inputs evenly over magnitudes, from
    // about 1e-304 to 1e304, all of them normal numbers.
    std::uniform_real_distribution<double> exponent(-700.0, 700.0);
    for (int i = 0; i < 20000; ++i) {
        double x = std::exp(exponent(random));
        ASSERT_LE(ulpDistance(squareRoot(x), std::sqrt(x)), 2) << x;
    }
    EXPECT_EQ(squareRoot(0.0), 0.0);
    // The sign of a negative zero is kept, while other negative inputs give NaN.
    EXPECT_TRUE(std::signbit(squareRoot(-0.0)));
    EXPECT_EQ(squareRoot(inf), inf);
    EXPECT_TRUE(std::isnan(squareRoot(-1.0)));
    EXPECT_TRUE(std::isnan(squareRoot(-inf)));
    EXPECT_TRUE(std::isnan(squareRoot(nan)));
    // Subnormals are below the estimate's reach and are scaled first.
    EXPECT_LE(ulpDistance(squareRoot(5e-324), std::sqrt(5e-324)), 2);
    EXPECT_LE(ulpDistance(squareRoot(1e-310), std::sqrt(1e-310)), 2);
}

TEST(Arctangent, IsAccurateOnEveryPiece) {
    // Both sides of each piece boundary and points inside each piece.
    const double points[] = {0.0,    1e-300, 1e-8,   0.25,   0.5,    0.50000001, 0.625, 0.75,
                             0.7501, 0.875,  1.0,    1.0001, 1.1667, 4.0 / 3.0,  1.5,   5.0 / 3.0,
                             1.8,    2.0,    2.0001, 3.0,    100.0,  1e10,       1e16,  1e300};
    for (double x : points) {
        EXPECT_LE(ulpDistance(arctangent(x), std::atan(x)), 1) << x;
        // The function is odd, so the negated points must be just as accurate.
        EXPECT_LE(ulpDistance(arctangent(-x), std::atan(-x)), 1) << -x;
    }
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    for (int i = 0; i < 50000; ++i) {
        double x = value(random);
        ASSERT_LE(ulpDistance(arctangent(x), std::atan(x)), 1) << x;
    }
    // At 2^53 the angle falls short of pi/2 by about 1.1e-16, less than the 2.2e-16 between
    // neighbouring doubles there, so the result is already the same as for infinity.
    EXPECT_EQ(arctangent(9007199254740992.0), 1.5707963267948966);
    EXPECT_EQ(arctangent(inf), 1.5707963267948966);
    EXPECT_EQ(arctangent(-inf), -1.5707963267948966);
    EXPECT_TRUE(std::signbit(arctangent(-0.0)));
    EXPECT_TRUE(std::isnan(arctangent(nan)));
}

TEST(ArctangentOfQuotient, CoversEveryQuadrant) {
    struct Case {
        double a;
        double b;
        double expected;
    };
    // The signs of both operands choose the quadrant. For 1 and -1 the quotient alone is -1 and
    // would give -pi/4, but the angle is 3 pi/4. A zero divisor gives plus or minus pi/2 by the
    // sign of the first operand, and two zeros give 0.
    const Case cases[] = {
        {1.0, -1.0, 3 * pi / 4},   {0.0, 0.0, 0.0},
        {1.0, 1.0, pi / 4},        {-1.0, 1.0, -pi / 4},
        {-1.0, -1.0, -3 * pi / 4}, {0.0, -1.0, pi},
        {1.0, 0.0, pi / 2},        {-1.0, 0.0, -pi / 2},
        {0.0, 5.0, 0.0},           {3.0, -4.0, std::atan2(3.0, -4.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(arctangentOfQuotient(c.a, c.b), c.expected, 1e-15) << c.a << ", " << c.b;
    }
    EXPECT_TRUE(std::isnan(arctangentOfQuotient(1.0, nan)));
}

}  // namespace
