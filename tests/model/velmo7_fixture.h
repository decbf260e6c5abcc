#pragma once
// The seven-joint arm of the arm-angle solver tests: its link lengths, its
// dimension record, a KDL chain of the same geometry (the independent
// forward kinematics), limits and random joint positions away from the
// singular postures.
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <cmath>
#include <memory>
#include <random>

#include "modelling/kinematics/chainiksolverpos_7dof.h"
#include "modelling/mechanical_unit.h"

namespace velmo7 {

struct Lengths {
    double bs = 0.36;   // base to shoulder
    double se = 0.42;   // shoulder to elbow
    double ew = 0.40;   // elbow to wrist
    double wf = 0.126;  // wrist to flange
};

inline Model::RobDimensions Dims(const Lengths& l = Lengths()) {
    Model::RobDimensions d;
    d[5] = l.bs;
    d[8] = l.se;
    d[14] = l.ew;
    d[20] = l.wf;
    return d;
}

// Seven joints about z, alternating twists of -pi/2 and pi/2 between them.
inline KDL::Chain Chain(const Lengths& l = Lengths()) {
    using KDL::Frame;
    using KDL::Rotation;
    using KDL::Vector;
    const double h = M_PI / 2;
    const Frame tips[7] = {Frame(Rotation::RotX(-h), Vector(0, 0, l.bs)),
                           Frame(Rotation::RotX(h)),
                           Frame(Rotation::RotX(-h), Vector(0, 0, l.se)),
                           Frame(Rotation::RotX(h)),
                           Frame(Rotation::RotX(-h), Vector(0, 0, l.ew)),
                           Frame(Rotation::RotX(h)),
                           Frame(Vector(0, 0, l.wf))};
    KDL::Chain chain;
    for (const Frame& tip : tips) chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), tip));
    return chain;
}

inline KDL::JntArray Filled(double v) {
    KDL::JntArray a(7);
    for (unsigned i = 0; i < 7; ++i) a(i) = v;
    return a;
}

inline KDL::JntArray Joints(std::initializer_list<double> values) {
    KDL::JntArray a(static_cast<unsigned>(values.size()));
    unsigned i = 0;
    for (double v : values) a(i++) = v;
    return a;
}

// A random posture with every joint in (-range, range) and joints 2, 4 and 6
// at least `margin` away from zero (the singular postures).
inline KDL::JntArray RandomPosture(std::mt19937& rng, double range = 2.9, double margin = 0.15) {
    std::uniform_real_distribution<double> any(-range, range);
    std::uniform_real_distribution<double> magnitude(margin, range);
    std::bernoulli_distribution negative(0.5);
    KDL::JntArray q(7);
    for (unsigned i = 0; i < 7; ++i) {
        if (i == 1 || i == 3 || i == 5) {
            q(i) = magnitude(rng) * (negative(rng) ? -1.0 : 1.0);
        } else {
            q(i) = any(rng);
        }
    }
    return q;
}

// A solver on the test arm with its own forward kinematics.
struct Arm {
    explicit Arm(const Lengths& l = Lengths(), double limit = 3.1)
        : lengths(l), chain(Chain(l)), fk(chain), solver("ikpos_7dof", &fk, Filled(-limit), Filled(limit), Dims(l)) {}

    KDL::Frame Fk(const KDL::JntArray& q) {
        KDL::ChainFkSolverPos_recursive independent(chain);
        KDL::Frame f;
        independent.JntToCart(q, f);
        return f;
    }

    Lengths lengths;
    KDL::Chain chain;
    KDL::ChainFkSolverPos_recursive fk;
    Model::ChainIkSolverPos_7dof solver;
};

}  // namespace velmo7
