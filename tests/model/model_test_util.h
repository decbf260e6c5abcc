#pragma once
// Shared helpers of the model library tests: test chains, random joint
// states and an independent forward kinematics.
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <random>

namespace model_test {

// A chain of `joints` revolute joints about varying axes with offsets in all
// directions and a non-trivial inertia on every segment. With `with_fixed`,
// a fixed segment sits in the middle and another one at the tip (a tool).
inline KDL::Chain GenericChain(unsigned joints, bool with_fixed) {
    static const KDL::Joint::JointType kAxes[] = {KDL::Joint::RotZ, KDL::Joint::RotY, KDL::Joint::RotY,
                                                  KDL::Joint::RotX, KDL::Joint::RotY, KDL::Joint::RotZ,
                                                  KDL::Joint::RotX};
    KDL::Chain chain;
    for (unsigned i = 0; i < joints; ++i) {
        const double s = 0.05 * (i + 1);
        const KDL::Frame tip(KDL::Rotation::RPY(0.1 * i, -0.05 * i, 0.2), KDL::Vector(0.03 + s, -0.02 * i, 0.25 - s));
        const KDL::RigidBodyInertia inertia(
            2.0 + i, KDL::Vector(0.01 * i, 0.02, -0.03 + 0.01 * i),
            KDL::RotationalInertia(0.02 + 0.001 * i, 0.03, 0.025, 0.001, -0.002, 0.0005 * i));
        chain.addSegment(KDL::Segment(KDL::Joint(kAxes[i % 7]), tip, inertia));
        if (with_fixed && i == joints / 2) {
            chain.addSegment(KDL::Segment(
                KDL::Joint(KDL::Joint::Fixed), KDL::Frame(KDL::Rotation::RotX(0.3), KDL::Vector(0.0, 0.04, 0.02)),
                KDL::RigidBodyInertia(0.5, KDL::Vector(0.0, 0.01, 0.0), KDL::RotationalInertia(0.002, 0.002, 0.003))));
        }
    }
    if (with_fixed) {
        chain.addSegment(KDL::Segment(
            KDL::Joint(KDL::Joint::Fixed), KDL::Frame(KDL::Vector(0.0, 0.0, 0.08)),
            KDL::RigidBodyInertia(0.3, KDL::Vector(0.0, 0.0, 0.03), KDL::RotationalInertia(0.001, 0.001, 0.0005))));
    }
    return chain;
}

inline KDL::JntArray RandomJoints(std::mt19937& rng, unsigned n, double lo, double hi) {
    std::uniform_real_distribution<double> dist(lo, hi);
    KDL::JntArray q(n);
    for (unsigned i = 0; i < n; ++i) q(i) = dist(rng);
    return q;
}

// Forward kinematics by KDL's own position solver, independent of the
// solvers under test.
inline KDL::Frame Fk(const KDL::Chain& chain, const KDL::JntArray& q, int segment = -1) {
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::Frame f;
    fk.JntToCart(q, f, segment);
    return f;
}

// Largest difference between two poses: position in metres plus rotation
// matrix entries.
inline double PoseError(const KDL::Frame& a, const KDL::Frame& b) {
    double e = (a.p - b.p).Norm();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e = std::max(e, std::abs(a.M(r, c) - b.M(r, c)));
    return e;
}

}  // namespace model_test
