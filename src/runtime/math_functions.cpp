// Math functions. The power function follows the classic fdlibm power routine step by step, so
// its results are those of that well-known routine on every machine.

#include "runtime/math_functions.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;
constexpr double halfPiLow = 6.123233995736766e-17;  // halfPi + halfPiLow is pi/2 to 107 bits
constexpr double pi = 3.141592653589793;

int32_t highWord(double d) {
    return static_cast<int32_t>(std::bit_cast<uint64_t>(d) >> 32);
}

uint32_t lowWord(double d) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(d));
}

double fromWords(int32_t high, uint32_t low) {
    return std::bit_cast<double>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

double withLowZero(double d) {
    return fromWords(highWord(d), 0);
}

// 2^k for -1022 <= k <= 1023.
double twoToThe(int32_t k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

}  // namespace

double sine(double x) {
    x -= std::trunc(x / twoPi) * twoPi;
    double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 15; ++k) {
        term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

namespace {

float degreesToRadians(float x) {
    float turns = std::trunc(std::trunc(x) / 360.0f);
    return (x - 360.0f * turns) * 0.017453292f;
}

}  // namespace

float degreeSine(float x) {
    return static_cast<float>(sine(static_cast<double>(degreesToRadians(x))));
}

float degreeCosine(float x) {
    return static_cast<float>(sine(halfPi - static_cast<double>(degreesToRadians(x))));
}

double integerPower(double x, int32_t n) {
    double product = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        product *= x;
        double magnitude = std::fabs(product);
        if (product == 0.0 || magnitude >= 1.7976931348623157e308 || magnitude <= 5e-324) {
            // The skipped multiplications would not change the magnitude, but an odd number of
            // them by a negative x would still flip the sign.
            if (x < 0.0 && (n - 1 - i) % 2 == 1) product = -product;
            break;
        }
    }
    return product;
}

double squareRoot(double x) {
    if (std::isnan(x)) return x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0 || std::isinf(x)) return x;
    // The bit-level estimate assumes a normal number; subnormals are scaled up by 2^108 first and
    // the root scaled back by 2^-54, both exact.
    if (x < 2.2250738585072014e-308) return squareRoot(x * twoToThe(108)) * twoToThe(-54);
    uint64_t bits = std::bit_cast<uint64_t>(x);
    double y = std::bit_cast<double>(0x5FE6EC85E7DE30DAull - (bits >> 1));
    for (int step = 0; step < 8; ++step) y = y * (1.5 - 0.5 * x * y * y);
    return y * x;
}

namespace {

// atan(x) = x + x * s * smallSeries(s) with s = x^2, for |x| <= 0.5: a near-minimax fit of the
// series -1/3 + s/5 - s^2/7 + ..., within 4e-18 of it.
constexpr double smallSeries[13] = {
    -0.3333333333333333,   0.19999999999999488, -0.14285714285599188, 0.11111111100917376,
    -0.09090908620322523,  0.07692294712540285, -0.06666435677235948, 0.05879578429582425,
    -0.05240099507994713,  0.04628024868570153, -0.03806653672057366, 0.025006503566489507,
    -0.009215792047089858,
};

double smallArctangent(double x) {
    double s = x * x;
    double q = smallSeries[12];
    for (int i = 11; i >= 0; --i) q = q * s + smallSeries[i];
    return x + x * (s * q);
}

// Between 0.5 and 2 the arctangent is a polynomial in (|x| - centre) on each of five pieces;
// coefficients lowest degree first, each piece within 3e-18 of the arctangent.
struct ArctangentPiece {
    double upper;  // the piece covers (previous upper, upper]
    double centre;
    int degree;
    double c[13];
};

constexpr ArctangentPiece pieces[5] = {
    {0.75,
     0.6250000000000043,
     12,
     {0.5585993153435656, 0.7191011235955026, -0.32319151622269854, 0.02130401005855519,
      0.10184143725378866, -0.08242613471907938, 0.012919561837436788, 0.032383633052272556,
      -0.032438153948553886, 0.00780080097815286, 0.012353075105628677, -0.014421414651241977,
      0.004341538500246651}},
    {1.0,
     0.8750000001110173,
     12,
     {0.7188299996845016, 0.5663716813536087, -0.28067977129501115, 0.07853829253228856,
      0.021102089447988547, -0.04342139503016857, 0.027896528528207676, -0.006133545760394791,
      -0.0065305026962276125, 0.008457295840320418, -0.004584338922988961, 0.00011542156074717816,
      0.0020104040966049835}},
    {4.0 / 3.0,
     1.1666666666666208,
     12,
     {0.8621700546672069, 0.42352941176472503, -0.20927335640139497, 0.07808182373303237,
      -0.013555699763998997, -0.0091249925925147, 0.011342191424549534, -0.006846998645751901,
      0.0023178332320060112, 0.00021926136002055097, -0.0009807724739011063, 0.0008098414947073504,
      -0.00037522386106493273}},
    {5.0 / 3.0,
     1.5000000000000067,
     12,
     {0.9827937232473312, 0.30769230769230577, -0.1420118343195255, 0.05583371263849868,
      -0.016806134239022642, 0.0021029213972809254, 0.0018297803031807293, -0.0019099169128624326,
      0.0011203688149924727, -0.00046231539796963753, 0.00010825516864554386,
      2.8785222249857952e-05, -5.093724485359308e-05}},
    {2.0,
     1.8333333331112962,
     11,
     {1.0714496050638536, 0.22929936310013066, -0.0963933628382206, 0.03650333485735451,
      -0.011966558088098355, 0.003026729305656698, -0.0002913554762529553, -0.0002857666874277766,
      0.0002603266373014688, -0.0001435989394257301, 6.118428918724405e-05, -1.9512453089937103e-05,
      0.0}},
};

}  // namespace

double arctangent(double x) {
    if (std::isnan(x)) return x;
    double ax = std::fabs(x);
    double result;
    if (ax <= 0.5) {
        result = smallArctangent(ax);
    } else if (ax <= 2.0) {
        int p = 0;
        while (ax > pieces[p].upper) ++p;
        const ArctangentPiece& piece = pieces[p];
        double u = ax - piece.centre;
        result = piece.c[piece.degree];
        for (int i = piece.degree - 1; i >= 0; --i) result = result * u + piece.c[i];
    } else if (ax >= 9007199254740992.0) {
        result = halfPi;
    } else {
        result = halfPi - (smallArctangent(1.0 / ax) - halfPiLow);
    }
    return std::signbit(x) ? -result : result;
}

double arctangentOfQuotient(double a, double b) {
    if (b > 0.0) return arctangent(a / b);
    if (b < 0.0) return a >= 0.0 ? arctangent(a / b) + pi : arctangent(a / b) - pi;
    if (b == 0.0) {
        if (a > 0.0) return halfPi;
        if (a < 0.0) return -halfPi;
        return 0.0;
    }
    return a + b;  // b is NaN
}

namespace {

constexpr double bp[2] = {1.0, 1.5};
constexpr double dpHigh[2] = {0.0, 5.84962487220764160156e-01};  // log2(1.5) high part
constexpr double dpLow[2] = {0.0, 1.35003920212974897128e-08};   // its tail
constexpr double two53 = 9007199254740992.0;
constexpr double huge = 1.0e300;
constexpr double tiny = 1.0e-300;
// Polynomial coefficients for (3/2) * (log(x) - 2s - 2/3 s^3).
constexpr double L1 = 5.99999999999994648725e-01;
constexpr double L2 = 4.28571428578550184252e-01;
constexpr double L3 = 3.33333329818377432918e-01;
constexpr double L4 = 2.72728123808534006489e-01;
constexpr double L5 = 2.30660745775561754067e-01;
constexpr double L6 = 2.06975017800338417784e-01;
// Remez coefficients of the exponential's rational approximation.
constexpr double P1 = 1.66666666666666019037e-01;
constexpr double P2 = -2.77777777770155933842e-03;
constexpr double P3 = 6.61375632143793436117e-05;
constexpr double P4 = -1.65339022054652515390e-06;
constexpr double P5 = 4.13813679705723846039e-08;
constexpr double lg2 = 6.93147180559945286227e-01;
constexpr double lg2High = 6.93147182464599609375e-01;
constexpr double lg2Low = -1.90465429995776804525e-09;
constexpr double ovt = 8.0085662595372944372e-17;         // -(1024 - log2(overflow + 0.5 ulp))
constexpr double cp = 9.61796693925975554329e-01;         // 2 / (3 ln 2)
constexpr double cpHigh = 9.61796700954437255859e-01;     // cp rounded to float
constexpr double cpLow = -7.02846165095275826516e-09;     // its tail
constexpr double ivln2 = 1.44269504088896338700e+00;      // 1 / ln 2
constexpr double ivln2High = 1.44269502162933349609e+00;  // 24 bits of 1 / ln 2
constexpr double ivln2Low = 1.92596299112661746887e-08;   // its tail

// z * 2^n for a result in the subnormal range, rounded once.
double scaleToSubnormal(double z, int32_t n) {
    return z * twoToThe(n + 54) * twoToThe(-54);
}

}  // namespace

double power(double x, double y) {
    int32_t hx = highWord(x);
    uint32_t lx = lowWord(x);
    int32_t hy = highWord(y);
    uint32_t ly = lowWord(y);
    int32_t ix = hx & 0x7fffffff;
    int32_t iy = hy & 0x7fffffff;

    // x ** 0 is 1, whatever x is.
    if ((static_cast<uint32_t>(iy) | ly) == 0) return 1.0;

    // A NaN operand gives NaN.
    if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lx != 0) || iy > 0x7ff00000 ||
        (iy == 0x7ff00000 && ly != 0)) {
        return x + y;
    }

    // For negative x: yisint 0 when y is not an integer, 1 when odd, 2 when even.
    int32_t yisint = 0;
    if (hx < 0) {
        if (iy >= 0x43400000) {
            yisint = 2;
        } else if (iy >= 0x3ff00000) {
            int32_t k = (iy >> 20) - 0x3ff;
            if (k > 20) {
                uint32_t j = ly >> (52 - k);
                if ((j << (52 - k)) == ly) yisint = 2 - static_cast<int32_t>(j & 1);
            } else if (ly == 0) {
                int32_t j = iy >> (20 - k);
                if ((j << (20 - k)) == iy) yisint = 2 - (j & 1);
            }
        }
    }

    // Special values of y.
    if (ly == 0) {
        if (iy == 0x7ff00000) {                                                     // y is +-inf
            if (((ix - 0x3ff00000) | static_cast<int32_t>(lx)) == 0) return y - y;  // (+-1)**inf
            if (ix >= 0x3ff00000) return hy >= 0 ? y : 0.0;  // (|x| > 1) ** +-inf = inf, 0
            return hy < 0 ? -y : 0.0;                        // (|x| < 1) ** -+inf = inf, 0
        }
        if (iy == 0x3ff00000) return hy < 0 ? 1.0 / x : x;      // y is +-1
        if (hy == 0x40000000) return x * x;                     // y is 2
        if (hy == 0x3fe00000 && hx >= 0) return squareRoot(x);  // y is 0.5, x >= +0
    }

    double ax = std::fabs(x);
    // Special values of x: +-0, +-inf, +-1.
    if (lx == 0 && (ix == 0x7ff00000 || ix == 0 || ix == 0x3ff00000)) {
        double z = ax;
        if (hy < 0) z = 1.0 / z;
        if (hx < 0) {
            if (((ix - 0x3ff00000) | yisint) == 0) {
                z = (z - z) / (z - z);  // (-1) ** non-integer is NaN
            } else if (yisint == 1) {
                z = -z;  // (x < 0) ** odd = -(|x| ** odd)
            }
        }
        return z;
    }

    int32_t n = (hx >> 31) + 1;
    // (x < 0) ** non-integer is NaN.
    if ((n | yisint) == 0) return (x - x) / (x - x);

    double s = 1.0;  // the sign of the result
    if ((n | (yisint - 1)) == 0) s = -1.0;

    double t1;
    double t2;
    if (iy > 0x41e00000) {      // |y| > 2^31
        if (iy > 0x43f00000) {  // |y| > 2^64: must overflow or underflow
            if (ix <= 0x3fefffff) return hy < 0 ? huge * huge : tiny * tiny;
            if (ix >= 0x3ff00000) return hy > 0 ? huge * huge : tiny * tiny;
        }
        // Overflow or underflow when x is not close to one.
        if (ix < 0x3fefffff) return hy < 0 ? s * huge * huge : s * tiny * tiny;
        if (ix > 0x3ff00000) return hy > 0 ? s * huge * huge : s * tiny * tiny;
        // |1 - x| <= 2^-20: log(x) by x - x^2/2 + x^3/3 - x^4/4.
        double t = ax - 1.0;
        double w = (t * t) * (0.5 - t * (0.3333333333333333333333 - t * 0.25));
        double u = ivln2High * t;
        double v = t * ivln2Low - w * ivln2;
        t1 = withLowZero(u + v);
        t2 = v - (t1 - u);
    } else {
        n = 0;
        if (ix < 0x00100000) {  // subnormal x
            ax *= two53;
            n -= 53;
            ix = highWord(ax);
        }
        n += (ix >> 20) - 0x3ff;
        int32_t j = ix & 0x000fffff;
        // Pick the interval: |x| < sqrt(3/2), |x| < sqrt(3), else halve.
        ix = j | 0x3ff00000;
        int k;
        if (j <= 0x3988E) {
            k = 0;
        } else if (j < 0xBB67A) {
            k = 1;
        } else {
            k = 0;
            n += 1;
            ix -= 0x00100000;
        }
        ax = fromWords(ix, lowWord(ax));

        // ss = sHigh + sLow = (x - 1) / (x + 1) or (x - 1.5) / (x + 1.5).
        double u = ax - bp[k];
        double v = 1.0 / (ax + bp[k]);
        double ss = u * v;
        double sHigh = withLowZero(ss);
        // tHigh = ax + bp[k], high part.
        double tHigh = fromWords(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18), 0);
        double tLow = ax - (tHigh - bp[k]);
        double sLow = v * ((u - sHigh * tHigh) - sHigh * tLow);
        // log(ax).
        double s2 = ss * ss;
        double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
        r += sLow * (sHigh + ss);
        s2 = sHigh * sHigh;
        tHigh = withLowZero(3.0 + s2 + r);
        tLow = r - ((tHigh - 3.0) - s2);
        // u + v = ss * (1 + ...).
        u = sHigh * tHigh;
        v = sLow * tHigh + tLow * ss;
        // 2 / (3 log 2) * (ss + ...).
        double pHigh = withLowZero(u + v);
        double pLow = v - (pHigh - u);
        double zHigh = cpHigh * pHigh;
        double zLow = cpLow * pHigh + pLow * cp + dpLow[k];
        // log2(ax) = (ss + ...) * 2 / (3 log 2) = n + dpHigh + zHigh + zLow.
        double t = static_cast<double>(n);
        t1 = withLowZero(((zHigh + zLow) + dpHigh[k]) + t);
        t2 = zLow - (((t1 - t) - dpHigh[k]) - zHigh);
    }

    // Split y into y1 + y2 and compute (y1 + y2) * (t1 + t2).
    double y1 = withLowZero(y);
    double pLow = (y - y1) * t1 + y * t2;
    double pHigh = y1 * t1;
    double z = pLow + pHigh;
    int32_t j = highWord(z);
    int32_t i = static_cast<int32_t>(lowWord(z));
    if (j >= 0x40900000) {  // z >= 1024
        if (((j - 0x40900000) | i) != 0) return s * huge * huge;
        if (pLow + ovt > z - pHigh) return s * huge * huge;
    } else if ((j & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
        if (((j - static_cast<int32_t>(0xc090cc00)) | i) != 0) return s * tiny * tiny;
        if (pLow <= z - pHigh) return s * tiny * tiny;
    }

    // 2 ** (pHigh + pLow).
    i = j & 0x7fffffff;
    int32_t k = (i >> 20) - 0x3ff;
    n = 0;
    if (i > 0x3fe00000) {  // |z| > 0.5: n = [z + 0.5]
        n = j + (0x00100000 >> (k + 1));
        k = ((n & 0x7fffffff) >> 20) - 0x3ff;
        double t = fromWords(n & ~(0x000fffff >> k), 0);
        n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
        if (j < 0) n = -n;
        pHigh -= t;
    }
    double t = withLowZero(pLow + pHigh);
    double u = t * lg2High;
    double v = (pLow - (t - pHigh)) * lg2 + t * lg2Low;
    z = u + v;
    double w = v - (z - u);
    t = z * z;
    t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    double r = (z * t1) / (t1 - 2.0) - (w + z * w);
    z = 1.0 - (r - z);
    j = highWord(z) + n * 0x00100000;
    if ((j >> 20) <= 0) {
        z = scaleToSubnormal(z, n);
    } else {
        z = fromWords(j, lowWord(z));
    }
    return s * z;
}
