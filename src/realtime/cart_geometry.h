#pragma once

// The geometry the Cartesian moves plan with. Internal: the public headers
// name no Eigen type.

#include <Eigen/Core>

namespace qorvex {

// The angle of `rotation`, 0..pi rad, with its axis written to `axis`. Within
// `eps` (rad) of 0 the axis is z, and so it is when nothing is left to read
// it from. At a half turn that rounding keeps just short of pi the axis is
// rounding noise; the moves use the angle alone.
double getRotAngle(const Eigen::Matrix<double, 3, 3>& rotation, Eigen::Matrix<double, 3, 1>& axis, double eps);

// The centre of the circle through start, target and aux, written to
// `centre`. RealtimeParameterException, nothing written, for two points
// closer than 1e-10 (text 27 and which two), three points on a line (28) or
// an angle among them too small to find the centre (29).
void getCentre(const Eigen::Matrix<double, 3, 1>& start, const Eigen::Matrix<double, 3, 1>& target,
               const Eigen::Matrix<double, 3, 1>& aux, Eigen::Matrix<double, 3, 1>& centre);

}  // namespace qorvex
