#pragma once
// The one test of "is this 3 x 3 block a rotation" that every pose the
// library sends or solves for passes through.
#include <cstddef>

namespace qorvex::internal {

// Tolerance of the block's row and column lengths (their products: twice it).
inline constexpr double kRotationTolerance = 1e-5;

// The 3 x 3 block at `block`, row-major with `rowStride` values from one row
// to the next: all finite, rows and columns of unit length within
// kRotationTolerance, columns orthogonal, determinant positive (no mirror).
bool isProperRotation(const double* block, std::size_t rowStride);

}  // namespace qorvex::internal
