/*
 * Builds the pose, joint, torque, load and tool set values from plain numbers. A frame has two
 * separate forms, position with angles (`trans`, `rpy`) or a matrix (`pos`); each constructor
 * fills one and computes nothing for the other. CartesianPosition passes its arguments on to
 * Frame, so the same layouts hold for both. Only the count of a braced pose list is checked here;
 * the values are stored as given.
 */
#include "tanduSDK/base.h"

#include <algorithm>
#include <utility>

#include "tanduSDK/exception.h"

namespace qorvex {

namespace {

// Exception text: "Invalid number of elements, should be 6 or 16".
constexpr int kPoseElementCountText = 15;

}  // namespace

Frame::Frame(const std::array<double, 3>& trans, const std::array<double, 3>& rpy) : trans(trans), rpy(rpy) {}

Frame::Frame(const std::array<double, 6>& frame) {
    std::copy_n(frame.begin(), 3, trans.begin());
    std::copy_n(frame.begin() + 3, 3, rpy.begin());
}

Frame::Frame(const std::array<double, 16>& matrix) : pos(matrix) {}

// The count picks the form: 6 values are X, Y, Z and then three angles, 16 are the matrix in
// order. Any other count, such as 7, throws before an object exists.
Frame::Frame(std::initializer_list<double> values) {
    if (values.size() == 6) {
        std::copy_n(values.begin(), 3, trans.begin());
        std::copy_n(values.begin() + 3, 3, rpy.begin());
    } else if (values.size() == 16) {
        std::copy_n(values.begin(), 16, pos.begin());
    } else {
        throw ArgumentException(internal::getExceptionStr(kPoseElementCountText));
    }
}

CartesianPosition::Offset::Offset(Type type, const Frame& frame) : type(type), frame(frame) {}

CartesianPosition::CartesianPosition(const std::array<double, 3>& trans, const std::array<double, 3>& rpy)
    : Frame(trans, rpy) {}

CartesianPosition::CartesianPosition(const std::array<double, 6>& frame) : Frame(frame) {}

CartesianPosition::CartesianPosition(const std::array<double, 16>& matrix) : Frame(matrix) {}

CartesianPosition::CartesianPosition(std::initializer_list<double> values) : Frame(values) {}

JointPosition::JointPosition(std::vector<double> values) : joints(std::move(values)) {}

// Braces prefer this constructor: JointPosition{6, 0.0} holds the two values 6 and 0, while
// JointPosition(6, 0.0) holds six zeros.
JointPosition::JointPosition(std::initializer_list<double> values) : joints(values) {}

JointPosition::JointPosition(std::size_t n, double v) : joints(n, v) {}

Torque::Torque(std::vector<double> values) : tau(std::move(values)) {}

Torque::Torque(std::initializer_list<double> values) : tau(values) {}

Torque::Torque(std::size_t n, double v) : tau(n, v) {}

Load::Load(double mass, const std::array<double, 3>& cog, const std::array<double, 3>& inertia)
    : mass(mass), cog(cog), inertia(inertia) {}

// `end` and `ref` have the same type, so swapping them compiles silently.
Toolset::Toolset(const Load& load, const Frame& end, const Frame& ref) : load(load), end(end), ref(ref) {}

}  // namespace qorvex
