// The ready-made Cartesian moves: one path parameter planned by a Cartesian
// generator and turned into a pose each cycle, on a line or on an arc, with
// the orientation and the arm angle carried along to arrive together.

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <Eigen/Geometry>

#include "logging/formatters.h"
#include "realtime/cart_geometry.h"
#include "realtime/rt_move_run.h"
#include "realtime/rt_requests.h"
#include "realtime/smooth_profile.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

namespace {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

constexpr double kCycle = 0.001;
constexpr double kTwoPi = 6.283185307179586;
// From this path length on the path alone sets the pace.
constexpr double kPacingPath = 0.001;
constexpr double kStartTargetApart = 9.9999e-6;
constexpr double kPointsApart = 0.0005;
constexpr double kSmallestRadius = 1e-10;

Mat3 rotationOf(const CartesianPosition& pose) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = pose.pos[static_cast<std::size_t>(4 * i + j)];
    }
    return r;
}

Vec3 positionOf(const CartesianPosition& pose) { return {pose.pos[3], pose.pos[7], pose.pos[11]}; }

// A pose that is not a homogeneous transform (a column-major matrix, a
// scaled rotation) would move nowhere or be silently reshaped: refused before
// anything is sent.
void requireUsable(double speed, std::initializer_list<const CartesianPosition*> poses) {
    internal::requirePositive(speed, "speed factor");
    for (const CartesianPosition* pose : poses) {
        for (double value : pose->pos) internal::requireFinite(value, "pose");
        if (!internal::rt::isHomogeneousMatrix(pose->pos)) {
            throw ArgumentException(internal::apiErrorCategory().message(internal::error_codes::kInvalidMatrix) +
                                    ": pose");
        }
        if (pose->hasElbow) internal::requireFinite(pose->elbow, "arm angle");
    }
}

// What both moves carry along besides the position, and the pace: the path
// parameter s runs from 0 to `goal`; path, turn and arm angle are each scaled
// to arrive at s = goal.
class Carried {
public:
    Carried(const CartesianPosition& start, const CartesianPosition& target)
        : startOrientation_(rotationOf(start)), targetOrientation_(rotationOf(target)) {
        const Mat3 relative = rotationOf(start).inverse() * rotationOf(target);
        Vec3 unusedAxis;
        angle_ = getRotAngle(relative, unusedAxis, 1e-10);
        if (start.hasElbow != target.hasElbow) {
            throw RealtimeParameterException(internal::getExceptionStr(24));
        }
        if (start.hasElbow) {
            const double change = target.elbow - start.elbow;
            armAngleChange_ = std::abs(change);
            armAngleSign_ = change > 0 ? 1.0 : -1.0;
        }
        hasElbow_ = start.hasElbow;
        startElbow_ = start.elbow;
    }

    // The goal of s and the scales, for a path of `length`.
    void pace(double length) {
        const double turn = angle_;
        const double arm = armAngleChange_;
        if (length >= kPacingPath) {
            setScales(length, length, turn, arm);
        } else if (length == 0 && turn == 0 && arm == 0) {
            goal_ = 0;
            pathScale_ = turnScale_ = armScale_ = 1;
        } else if (turn > length || arm > length) {
            setScales(std::max(turn, arm), length, turn, arm);
        } else {
            setScales(length, length, turn, arm);
        }
    }

    double goal() const { return goal_; }
    // The path length travelled at s.
    double path(double s) const { return s * pathScale_; }
    bool hasElbow() const { return hasElbow_; }

    // Writes the arm angle and the orientation at s and the given position.
    void write(CartesianPosition& out, double s, const Vec3& position) const {
        if (hasElbow_) out.elbow = startElbow_ + armAngleSign_ * armScale_ * s;
        Eigen::Quaterniond q = startOrientation_;
        if (angle_ != 0) q = q.slerp(turnScale_ * s / angle_, targetOrientation_);
        if (q.squaredNorm() > 0) q.normalize();
        const Mat3 r = q.toRotationMatrix();
        out.pos = {r(0, 0), r(0, 1), r(0, 2), position.x(), r(1, 0), r(1, 1), r(1, 2), position.y(),
                   r(2, 0), r(2, 1), r(2, 2), position.z(), 0,       0,       0,       1};
    }

private:
    void setScales(double goal, double length, double turn, double arm) {
        goal_ = goal;
        pathScale_ = length / goal;
        turnScale_ = turn / goal;
        armScale_ = arm / goal;
    }

    Eigen::Quaterniond startOrientation_;
    Eigen::Quaterniond targetOrientation_;
    double angle_ = 0;
    double armAngleChange_ = 0;
    double armAngleSign_ = -1;
    bool hasElbow_ = false;
    double startElbow_ = 0;
    double goal_ = 0;
    double pathScale_ = 1;
    double turnScale_ = 0;
    double armScale_ = 0;
};

// The move's state, alive for the whole call; the loop thread alone touches
// it once the loop runs. `Path` gives the position at a path length.
template <class Path>
class CartesianMove {
public:
    CartesianMove(double speed, const Path& path, const Carried& carried)
        : path_(path), carried_(carried), generator_(speed, carried.goal()) {
        generator_.calculateSynchronizedValues(0);
    }

    // The loop's command buffer.
    CartesianPosition buffer() const {
        CartesianPosition out;
        out.hasElbow = carried_.hasElbow();
        return out;
    }

    // Writes the pose at the current time into `out`; a finished command
    // keeps the previous cycle's pose (it is not sent). `advanceFirst`: a
    // line is one cycle into its profile at its first command, an arc starts
    // at its start pose.
    void step(CartesianPosition& out, bool advanceFirst) {
        if (advanceFirst) t_ += kCycle;
        double s = 0;
        if (generator_.calculateDesiredValues(t_, &s)) {
            out.setFinished();
            return;
        }
        carried_.write(out, s, path_.at(carried_.path(s)));
        if (!advanceFirst) t_ += kCycle;
    }

private:
    Path path_;
    Carried carried_;
    CartMotionGenerator generator_;
    double t_ = 0;
};

struct Line {
    Vec3 start;
    Vec3 direction;  // the translation, start to target
    double length;

    Vec3 at(double travelled) const { return length != 0 ? Vec3(start + (travelled / length) * direction) : start; }
};

struct Arc {
    Vec3 centre;
    double radius;
    Vec3 e1;  // centre towards the start
    Vec3 e2;  // in the plane, the direction of travel at the start
    double length;

    Vec3 at(double travelled) const {
        const double alpha = travelled / radius;
        return centre + radius * std::cos(alpha) * e1 + radius * std::sin(alpha) * e2;
    }
};

Vec3 unitOrSame(const Vec3& v) {
    const double n = v.norm();
    return n != 0 ? Vec3(v / n) : v;
}

// The arc from start through aux to target; the checks in their order.
Arc arcThrough(const Vec3& start, const Vec3& aux, const Vec3& target) {
    if ((target - start).norm() < kStartTargetApart) {
        throw RealtimeParameterException(internal::getExceptionStr(27) + " start&target");
    }
    if ((aux - start).norm() < kPointsApart || (target - start).norm() < kPointsApart ||
        (target - aux).norm() < kPointsApart) {
        throw RealtimeParameterException(internal::getExceptionStr(27));
    }
    Vec3 centre;
    getCentre(start, target, aux, centre);
    const double radius = (target - centre).norm();
    if (radius < kSmallestRadius) throw RealtimeParameterException(internal::getExceptionStr(30));
    const double cosine = std::clamp((start - centre).dot(target - centre) / (radius * radius), -1.0, 1.0);
    double angle = std::acos(cosine);
    // The shorter angle turns against the way through aux when the arc
    // through aux is the longer one.
    const Vec3 normal = unitOrSame((aux - start).cross(target - aux));
    const Vec3 shorterTurn = unitOrSame(unitOrSame(start - centre).cross((target - centre) / radius));
    if (shorterTurn.dot(normal) < 0) angle = kTwoPi - angle;
    const Vec3 e1 = (start - centre) / radius;
    return Arc{centre, radius, e1, normal.cross(e1), angle * radius};
}

}  // namespace

template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::MoveL(double speed, const CartesianPosition& start, const CartesianPosition& target) {
    requireUsable(speed, {&start, &target});
    const Vec3 from = positionOf(start);
    const Vec3 translation = positionOf(target) - from;
    const Line line{from, translation, translation.norm()};
    Carried carried(start, target);
    carried.pace(line.length);
    CartesianMove<Line> move(speed, line, carried);
    internal::rt::logInfo(this->_service(), "Exec RT MoveL {} {} {}", speed, start.pos, target.pos);
    internal::rt::runMove<CartesianPosition>(
        *this, RtControllerMode::cartesianPosition, [&move](CartesianPosition& out) { move.step(out, true); },
        move.buffer());
}

template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::MoveC(double speed, const CartesianPosition& start, const CartesianPosition& aux,
                                  const CartesianPosition& target) {
    requireUsable(speed, {&start, &aux, &target});
    const Arc arc = arcThrough(positionOf(start), positionOf(aux), positionOf(target));
    Carried carried(start, target);
    carried.pace(arc.length);
    CartesianMove<Arc> move(speed, arc, carried);
    internal::rt::logInfo(this->_service(), "Exec RT MoveC {} {} {} {}", speed, start.pos, aux.pos, target.pos);
    internal::rt::runMove<CartesianPosition>(
        *this, RtControllerMode::cartesianPosition, [&move](CartesianPosition& out) { move.step(out, false); },
        move.buffer());
}

#define TANDU_CARTESIAN_MOVES(W, N)                                                                         \
    template void RtMotionControl<W, N>::MoveL(double, const CartesianPosition&, const CartesianPosition&); \
    template void RtMotionControl<W, N>::MoveC(double, const CartesianPosition&, const CartesianPosition&,  \
                                               const CartesianPosition&);
TANDU_CARTESIAN_MOVES(WorkType::collaborative, 5)
TANDU_CARTESIAN_MOVES(WorkType::collaborative, 6)
TANDU_CARTESIAN_MOVES(WorkType::collaborative, 7)
TANDU_CARTESIAN_MOVES(WorkType::industrial, 6)
#undef TANDU_CARTESIAN_MOVES

}  // namespace qorvex
