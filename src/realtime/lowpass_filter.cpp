#include <cmath>

#include <Eigen/Geometry>

#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace velmo {

namespace {

constexpr double kTwoPi = 6.283185307179586;

void checkArguments(double sample_time, double cutoff_frequency) {
    if (sample_time < 0 || !std::isfinite(sample_time)) {
        throw qorvex::ArgumentException(qorvex::internal::getExceptionStr(32) + ": sample_time");
    }
    if (cutoff_frequency <= 0 || !std::isfinite(cutoff_frequency)) {
        throw qorvex::ArgumentException(qorvex::internal::getExceptionStr(32) + ": cutoff_frequency");
    }
}

double gain(double sample_time, double cutoff_frequency) {
    return sample_time / (sample_time + 1.0 / (cutoff_frequency * kTwoPi));
}

double blend(double a, double y, double y_last) { return y_last + a * (y - y_last); }

[[noreturn]] void throwNotFinite() { throw qorvex::ArgumentException(qorvex::internal::getExceptionStr(33)); }

}  // namespace

double lowpassFilter(double sample_time, double y, double y_last, double cutoff_frequency) {
    checkArguments(sample_time, cutoff_frequency);
    if (!std::isfinite(y) || !std::isfinite(y_last)) throwNotFinite();
    // a·y + (1 − a)·y_last, written so that a held command (y == y_last)
    // comes out as itself, bit for bit: the other order of operations is an
    // ulp off for about a fifth of all values, and the arm would be sent a
    // position it was not given.
    return blend(gain(sample_time, cutoff_frequency), y, y_last);
}

std::array<double, 16> cartesianLowpassFilter(double sample_time, std::array<double, 16> y,
                                              std::array<double, 16> y_last, double cutoff_frequency) {
    checkArguments(sample_time, cutoff_frequency);
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(y[i]) || !std::isfinite(y_last[i])) throwNotFinite();
    }
    using RowMatrix = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
    const Eigen::Map<const RowMatrix> now(y.data());
    const Eigen::Map<const RowMatrix> last(y_last.data());
    const double a = gain(sample_time, cutoff_frequency);

    std::array<double, 16> result = y;  // keeps the new pose's last row
    for (int r = 0; r < 3; ++r) result[4 * r + 3] = blend(a, now(r, 3), last(r, 3));
    // A held orientation is kept as given: the way through a quaternion
    // and back is not exact.
    if (now.topLeftCorner<3, 3>() == last.topLeftCorner<3, 3>()) return result;

    const Eigen::Quaterniond qNow(Eigen::Matrix3d(now.topLeftCorner<3, 3>()));
    const Eigen::Quaterniond qLast(Eigen::Matrix3d(last.topLeftCorner<3, 3>()));
    Eigen::Quaterniond blended = qLast.slerp(a, qNow);
    if (blended.norm() != 0) blended.normalize();
    const Eigen::Matrix3d rotation = blended.toRotationMatrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) result[4 * r + c] = rotation(r, c);
    }
    return result;
}

}  // namespace velmo
