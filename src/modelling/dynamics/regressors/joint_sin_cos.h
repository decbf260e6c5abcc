#pragma once
// Sines and cosines of an arm's joint angles for the generated regressors and
// dynamics: all joints in one pass of one small function that, for angles up
// to kLimit, neither calls out nor takes a branch that differs from one angle
// to another. The C library's sincos takes branches that follow each
// argument's range, and with one call per joint a caller's time depends on
// where the linker and the loader place its code.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace regressor_detail {

namespace sin_cos_detail {

// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 (to 2^-120): the first two hold 33
// significant bits each, so k * kHalfPi1 and k * kHalfPi2 are exact for
// |k| < 2^20, and the reduction below loses nothing for |q| <= kLimit.
constexpr double kHalfPi1 = 1.5707963267341256;
constexpr double kHalfPi2 = 6.077100506303966e-11;
constexpr double kHalfPi3 = 2.0222662487959506e-21;
constexpr double kTwoOverPi = 0.6366197723675814;
// Adding and subtracting 1.5 * 2^52 rounds to the nearest integer and leaves
// it, two's complement, in the low bits of the sum's significand.
constexpr double kRoundingShift = 6755399441055744.0;
// Beyond this (and for NaN and infinities) the C library answers.
constexpr double kLimit = 1.0e5;

inline std::uint64_t Bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double FromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// sin r and cos r for |r| <= pi/4: Taylor series to the 17th and 16th power,
// whose first omitted terms are below 2^-62.
inline double SinKernel(double r) {
    const double r2 = r * r;
    const double p = 1.0 / 6227020800.0 +
                     r2 * (-1.0 / 1307674368000.0 + r2 * (1.0 / 355687428096000.0));
    return r + r * r2 *
                   (-1.0 / 6.0 +
                    r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0 + r2 * p)))));
}
inline double CosKernel(double r) {
    const double r2 = r * r;
    const double p = 1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0 + r2 * (1.0 / 20922789888000.0));
    return 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0 +
                                                                                                      r2 * p)))));
}

}  // namespace sin_cos_detail

// s[j] = sin(q[j]) and c[j] = cos(q[j]) for j < n, each within an ulp or two
// of std::sin and std::cos; NaN and infinite angles give NaN as they do.
void joint_sin_cos(const double* q, double* s, double* c, int n);

}  // namespace regressor_detail
