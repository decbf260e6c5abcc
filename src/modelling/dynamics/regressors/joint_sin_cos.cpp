#include "modelling/dynamics/regressors/joint_sin_cos.h"

namespace regressor_detail {

// Out of line even where a batch of sources holds its callers: one short
// copy serves every generated function instead of a long one inside each.
[[gnu::noinline]] void joint_sin_cos(const double* q, double* s, double* c, int n) {
    using namespace sin_cos_detail;
    for (int j = 0; j < n; ++j) {
        const double x = q[j];
        const double shifted = x * kTwoOverPi + kRoundingShift;
        const double k = shifted - kRoundingShift;
        const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
        const std::uint64_t quadrant = Bits(shifted);
        const double sr = SinKernel(r), cr = CosKernel(r);
        // x = r + k pi/2: odd k swaps sine and cosine, the quadrant sets the signs.
        const std::uint64_t swap = 0 - (quadrant & 1);
        const std::uint64_t sin_bits = (Bits(cr) & swap) | (Bits(sr) & ~swap);
        const std::uint64_t cos_bits = (Bits(sr) & swap) | (Bits(cr) & ~swap);
        s[j] = FromBits(sin_bits ^ ((quadrant & 2) << 62));
        c[j] = FromBits(cos_bits ^ (((quadrant + 1) & 2) << 62));
    }
    for (int j = 0; j < n; ++j) {
        if (!(std::fabs(q[j]) <= kLimit)) {
            s[j] = std::sin(q[j]);
            c[j] = std::cos(q[j]);
        }
    }
}

}  // namespace regressor_detail
