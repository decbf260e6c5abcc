#pragma once
// Example arms of the closed-form inverse kinematics families: the link
// dimension record each solver reads and a KDL chain of the same arm, built
// joint by joint, so that solutions are checked by an independent forward
// kinematics.
#include "modelling/mechanical_unit.h"

#include <kdl/utilities/utility.h>
#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

namespace model_test {

// Six joints, spherical wrist: a1 0.15, d1 0.45, a2 0.6, a3 0.12,
// d4 0.3 + 0.34, d6 0.1.
inline Model::RobDimensions SphericalWristDims() {
    Model::RobDimensions d;
    d[3] = 0.15;
    d[5] = 0.45;
    d[8] = 0.6;
    d[9] = 0.3;
    d[11] = 0.12;
    d[12] = 0.34;
    d[15] = 0.1;
    return d;
}

inline KDL::Chain SphericalWristChain(const Model::RobDimensions& d) {
    using KDL::Frame;
    using KDL::Joint;
    using KDL::Segment;
    using KDL::Vector;
    KDL::Chain c;
    c.addSegment(Segment(Joint(Joint::RotZ), Frame(Vector(d[3], 0.0, d[5]))));
    c.addSegment(Segment(Joint(Joint::RotY), Frame(Vector(0.0, 0.0, d[8]))));
    c.addSegment(Segment(Joint(Joint::RotY), Frame(Vector(d[9] + d[12], 0.0, d[11]))));
    c.addSegment(Segment(Joint(Joint::RotX)));
    c.addSegment(Segment(Joint(Joint::RotY)));
    c.addSegment(Segment(Joint(Joint::RotX), Frame(KDL::Rotation::RotY(KDL::PI / 2.0), Vector(d[15], 0.0, 0.0))));
    return c;
}

// Six-joint Velmo arm: d1 0.1 + 0.2, l23 0.5, l35 0.25 + 0.2, d6 0.1 + 0.05.
inline Model::RobDimensions VelmoSixDims() {
    Model::RobDimensions d;
    d[2] = 0.1;
    d[5] = 0.2;
    d[8] = 0.5;
    d[11] = 0.25;
    d[14] = 0.2;
    d[17] = 0.1;
    d[20] = 0.05;
    return d;
}

inline KDL::Chain VelmoSixChain(const Model::RobDimensions& d) {
    using KDL::Frame;
    using KDL::Joint;
    using KDL::Segment;
    using KDL::Vector;
    KDL::Chain c;
    c.addSegment(Segment(Joint(Joint::Fixed), Frame(Vector(0.0, 0.0, d[2] + d[5]))));
    c.addSegment(Segment(Joint(Joint::RotZ)));
    c.addSegment(Segment(Joint(Joint::RotY), Frame(Vector(0.0, 0.0, d[8]))));
    c.addSegment(Segment(Joint(Joint::RotY), Frame(Vector(0.0, 0.0, d[11] + d[14]))));
    c.addSegment(Segment(Joint(Joint::RotZ)));
    c.addSegment(Segment(Joint(Joint::RotY), Frame(Vector(0.0, 0.0, d[17] + d[20]))));
    c.addSegment(Segment(Joint(Joint::RotZ)));
    return c;
}

// Four-joint JQ arm: l1 0.35, l2 0.3, flange height at joint 3 = 0 of
// 0.2 + 0.1 + 0.05.
inline Model::RobDimensions JqDims() {
    Model::RobDimensions d;
    d[3] = 0.35;
    d[5] = 0.2;
    d[6] = 0.3;
    d[8] = 0.1;
    d[11] = 0.05;
    return d;
}

inline KDL::Chain JqChain(const Model::RobDimensions& d) {
    using KDL::Frame;
    using KDL::Joint;
    using KDL::Segment;
    using KDL::Vector;
    KDL::Chain c;
    c.addSegment(Segment(Joint(Joint::Fixed), Frame(Vector(0.0, 0.0, d[5] + d[8] + d[11]))));
    c.addSegment(Segment(Joint(Joint::RotZ), Frame(Vector(d[3], 0.0, 0.0))));
    c.addSegment(Segment(Joint(Joint::RotZ), Frame(Vector(d[6], 0.0, 0.0))));
    c.addSegment(Segment(Joint(Joint::TransZ)));
    c.addSegment(Segment(Joint(Joint::RotZ)));
    return c;
}

// A UR5-sized arm: shoulder offset 0.13585 - elbow offset 0.1197 + wrist
// offset 0.093 gives the net sideways offset 0.10915.
inline Model::RobDimensions UrDims() {
    Model::RobDimensions d;
    d[3] = 0.13585;
    d[5] = 0.089159;
    d[8] = 0.425;
    d[9] = 0.1197;
    d[11] = 0.39225;
    d[12] = 0.093;
    d[17] = 0.09465;
    d[18] = 0.0823;
    return d;
}

// The UR arm as KDL segments; tool_z adds the final quarter turn about y that
// makes z the tool axis.
inline KDL::Chain UrChain(const Model::RobDimensions& d, bool tool_z) {
    using KDL::Frame;
    using KDL::Joint;
    using KDL::Segment;
    using KDL::Vector;
    KDL::Chain c;
    c.addSegment(Segment(Joint(Joint::RotZ), Frame(Vector(d[3], 0, d[5]))));
    c.addSegment(Segment(Joint(Joint::RotX), Frame(Vector(0, 0, d[8]))));
    c.addSegment(Segment(Joint(Joint::RotX), Frame(Vector(-d[9], 0, d[11]))));
    c.addSegment(Segment(Joint(Joint::RotX), Frame(Vector(d[12], 0, 0))));
    c.addSegment(Segment(Joint(Joint::RotZ), Frame(Vector(0, 0, d[17]))));
    c.addSegment(
        Segment(Joint(Joint::RotX),
                Frame(tool_z ? KDL::Rotation::RotY(KDL::PI / 2) : KDL::Rotation::Identity(), Vector(d[18], 0, 0))));
    return c;
}

inline KDL::JntArray Limits(unsigned n, double value) {
    KDL::JntArray q(n);
    for (unsigned i = 0; i < n; ++i) q(i) = value;
    return q;
}

inline KDL::JntArray Joints(std::initializer_list<double> values) {
    KDL::JntArray q(static_cast<unsigned>(values.size()));
    unsigned i = 0;
    for (double v : values) q(i++) = v;
    return q;
}

// Angle moved into [-pi, pi] by whole turns.
inline double WrapToPi(double x) {
    while (x > KDL::PI) x -= 2.0 * KDL::PI;
    while (x < -KDL::PI) x += 2.0 * KDL::PI;
    return x;
}

inline double AngleGap(double a, double b) { return std::abs(WrapToPi(a - b)); }

}  // namespace model_test
