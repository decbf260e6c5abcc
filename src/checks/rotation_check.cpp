#include "checks/rotation_check.h"

#include <cmath>

namespace qorvex::internal {

bool isProperRotation(const double* block, std::size_t rowStride) {
    const auto entry = [block, rowStride](std::size_t row, std::size_t column) {
        return block[row * rowStride + column];
    };
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            if (!std::isfinite(entry(row, column))) return false;
        }
    }
    const auto unit = [](double a, double b, double c) {
        return std::abs(std::sqrt(a * a + b * b + c * c) - 1.0) <= kRotationTolerance;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (!unit(entry(i, 0), entry(i, 1), entry(i, 2))) return false;
        if (!unit(entry(0, i), entry(1, i), entry(2, i))) return false;
    }
    // Unit rows and columns still admit a skewed block; the products of two
    // columns deviate twice as much as a length does for the same error.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            const double dot = entry(0, i) * entry(0, j) + entry(1, i) * entry(1, j) + entry(2, i) * entry(2, j);
            if (std::abs(dot) > 2 * kRotationTolerance) return false;
        }
    }
    // Orthonormal, the determinant is +1 or -1: a mirror is no pose of a rigid body.
    const double determinant = entry(0, 0) * (entry(1, 1) * entry(2, 2) - entry(1, 2) * entry(2, 1)) -
                               entry(0, 1) * (entry(1, 0) * entry(2, 2) - entry(1, 2) * entry(2, 0)) +
                               entry(0, 2) * (entry(1, 0) * entry(2, 1) - entry(1, 1) * entry(2, 0));
    return determinant > 0.0;
}

}  // namespace qorvex::internal
