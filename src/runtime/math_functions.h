#pragma once
// Math functions: the system's own elementary functions, so that every machine computes the
// same bits. Sine and cosine (in radians and in degrees) serve the script machine's SIN and COS,
// the texture rotation and the particles; the powers serve POW; square root and arctangent
// serve the graphics and the particles. All work in double precision.

#include <cstdint>

// Sine of x radians: x reduced by whole turns, then its power series up to x^31.
double sine(double x);

// Sine and cosine of x degrees, reduced by whole multiples of 360 in single precision.
float degreeSine(float x);
float degreeCosine(float x);

// x multiplied n times by itself; n <= 0 gives 1. Stops as soon as the running product is zero,
// overflows or falls to the smallest subnormal, so huge n costs nothing once the result is set.
double integerPower(double x, int32_t n);

// x raised to y, with the special cases of zero, infinite and NaN operands.
double power(double x, double y);

// Square root by a refined reciprocal square root.
double squareRoot(double x);

// Arctangent of x, in -pi/2 ... pi/2.
double arctangent(double x);

// Angle of the point (b, a) seen from the origin: arctangent of a / b in -pi ... pi.
double arctangentOfQuotient(double a, double b);
