#pragma once
// The arm types the regressors are derived for: their DH tables, KDL chains
// built from them with given standard inertial parameters, and the
// base-parameter vectors those parameters compose to. The simulated
// controller reports its arms' base parameters composed here; for the model
// tests the KDL chain and its recursive Newton-Euler solver are the reference
// the regressors must meet. Nothing of the library's own code includes it.
#include <kdl/chain.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "modelling/dynamics/regressors/base_parameters_generated.h"

namespace arm_descriptions {

enum class Convention { Modified, Standard };

struct DhRow {
    double alpha_quarters;  // twist in quarter turns
    int a_kin;              // kin index of the length a, or -1 for 0
    double theta_quarters;  // joint offset in quarter turns
    int d_kin;              // kin index of the length d, or -1 for 0
};

enum class Arm { Velmo7, Velmo6, Serial6, Ur6, Kv };

struct ArmDescription {
    Convention convention;
    std::vector<DhRow> rows;
    std::vector<int> length_kin;  // kin indices of the lengths, in the order of the base parameters
};

inline ArmDescription Describe(Arm arm) {
    switch (arm) {
        case Arm::Velmo7:
            return {Convention::Modified,
                    {{0, -1, 0, -1},
                     {-1, -1, 0, -1},
                     {1, -1, 0, 9},
                     {-1, -1, 0, -1},
                     {1, -1, 0, 11},
                     {-1, -1, 0, -1},
                     {1, -1, 0, 13}},
                    {9, 11, 13}};
        case Arm::Velmo6:
            return {Convention::Modified,
                    {{0, -1, 0, -1}, {-1, -1, -1, -1}, {0, 1, 1, -1}, {1, -1, 0, 9}, {-1, -1, 0, -1}, {1, -1, 0, 11}},
                    {1, 9, 11}};
        case Arm::Serial6:
            return {Convention::Standard,
                    {{-1, 0, 0, -1}, {0, 1, -1, -1}, {-1, 2, 0, -1}, {1, -1, 0, 9}, {-1, -1, 0, -1}, {0, -1, 0, 11}},
                    {0, 1, 2, 9, 11}};
        case Arm::Ur6:
            return {Convention::Standard,
                    {{1, -1, 0, -1}, {0, 1, 1, -1}, {0, 2, 0, -1}, {-1, -1, -1, 9}, {1, -1, 0, 10}, {0, -1, 0, 11}},
                    {1, 2, 9, 10, 11}};
        case Arm::Kv:
            return {Convention::Standard,
                    {{-1, -1, 0, -1}, {2, 1, -1, 7}, {-1, -1, -1, -1}, {1, -1, 0, 9}, {-1, -1, 0, 10}, {0, -1, 0, 11}},
                    {1, 7, 9, 10, 11}};
    }
    return {};
}

// Physical parameters of one link: mass, centre of mass and inertia about it.
struct LinkInertia {
    double m;
    KDL::Vector c;
    KDL::RotationalInertia ic;
};

// The ten standard parameters of a link (XX XY XZ YY YZ ZZ MX MY MZ M), the
// inertia taken about the link frame's origin.
inline std::array<double, 10> StandardParameters(const LinkInertia& l) {
    KDL::RigidBodyInertia rb(l.m, l.c, l.ic);
    const KDL::RotationalInertia& io = rb.getRotationalInertia();
    const double* i = io.data;  // row-major 3x3 tensor
    return {i[0], i[1], i[2], i[4], i[5], i[8], l.m * l.c.x(), l.m * l.c.y(), l.m * l.c.z(), l.m};
}

// `payload` (in the last link's frame) is merged into the last link.
inline KDL::Chain BuildChain(Arm arm, const double* kin, const std::vector<LinkInertia>& links,
                             const KDL::RigidBodyInertia& payload = KDL::RigidBodyInertia::Zero()) {
    const ArmDescription d = Describe(arm);
    const double quarter = M_PI / 2;
    auto length = [&](int index) { return index < 0 ? 0.0 : kin[index]; };
    KDL::Chain chain;
    for (std::size_t j = 0; j < d.rows.size(); ++j) {
        const DhRow& r = d.rows[j];
        const LinkInertia& l = links[j];
        KDL::RigidBodyInertia inertia(l.m, l.c, l.ic);
        if (j + 1 == d.rows.size()) inertia = inertia + payload;
        const double alpha = r.alpha_quarters * quarter, theta = r.theta_quarters * quarter;
        if (d.convention == Convention::Modified) {
            if (alpha != 0.0 || r.a_kin >= 0) {
                chain.addSegment(
                    KDL::Segment(KDL::Joint(KDL::Joint::None),
                                 KDL::Frame(KDL::Rotation::RotX(alpha), KDL::Vector(length(r.a_kin), 0, 0))));
            }
            chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                                          KDL::Frame(KDL::Rotation::RotZ(theta), KDL::Vector(0, 0, length(r.d_kin))),
                                          inertia));
        } else {
            chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                                          KDL::Frame::DH(length(r.a_kin), alpha, length(r.d_kin), theta), inertia));
        }
    }
    return chain;
}

// Inertial base parameters (order without friction) composed from the links.
inline std::vector<double> BaseParameters(Arm arm, const double* kin, const std::vector<LinkInertia>& links,
                                          bool general) {
    std::vector<double> pi;
    for (const LinkInertia& l : links) {
        const auto p = StandardParameters(l);
        pi.insert(pi.end(), p.begin(), p.end());
    }
    std::vector<double> beta(64);
    const ArmDescription d = Describe(arm);
    std::vector<double> len;
    for (int k : d.length_kin) len.push_back(kin[k]);
    namespace g = generated_base_parameters;
    std::size_t count = 0;
    switch (arm) {
        case Arm::Velmo7:
            if (general) {
                g::velmo7_general(pi.data(), len[0], len[1], len[2], beta.data());
                count = 45;
            } else {
                g::velmo7(pi.data(), len[0], len[1], len[2], beta.data());
                count = 43;
            }
            break;
        case Arm::Velmo6:
            g::velmo6(pi.data(), len[0], len[1], len[2], beta.data());
            count = 36;
            break;
        case Arm::Serial6:
            g::serial6(pi.data(), len[0], len[1], len[2], len[3], len[4], beta.data());
            count = 36;
            break;
        case Arm::Ur6:
            g::ur6(pi.data(), len[0], len[1], len[2], len[3], len[4], beta.data());
            count = 36;
            break;
        case Arm::Kv:
            if (general) {
                g::kv_general(pi.data(), len[0], len[1], len[2], len[3], len[4], beta.data());
                count = 38;
            } else {
                g::kv(pi.data(), len[0], len[1], len[2], len[3], len[4], beta.data());
                count = 36;
            }
            break;
    }
    beta.resize(count);
    return beta;
}

// Inserts three friction parameters per joint after each link's inertial block.
inline std::vector<double> WithFriction(const std::vector<double>& nf, int link_one,
                                        const std::vector<std::array<double, 3>>& friction) {
    std::vector<double> wf(nf.begin(), nf.begin() + link_one);
    for (std::size_t j = 0; j < friction.size(); ++j) {
        if (j > 0) {
            auto first = nf.begin() + link_one + 7 * (j - 1);
            wf.insert(wf.end(), first, first + 7);
        }
        wf.insert(wf.end(), friction[j].begin(), friction[j].end());
    }
    return wf;
}

struct Random {
    std::mt19937 gen;
    explicit Random(unsigned seed) : gen(seed) {}
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }

    LinkInertia Link() {
        const double m = (*this)(0.5, 5.0);
        const KDL::Vector c((*this)(-0.2, 0.2), (*this)(-0.2, 0.2), (*this)(-0.2, 0.2));
        const KDL::RotationalInertia ic((*this)(0.01, 0.3), (*this)(0.01, 0.3), (*this)(0.01, 0.3),
                                        (*this)(-0.02, 0.02), (*this)(-0.02, 0.02), (*this)(-0.02, 0.02));
        return {m, c, ic};
    }
    std::vector<LinkInertia> Links(int n) {
        std::vector<LinkInertia> v;
        for (int j = 0; j < n; ++j) v.push_back(Link());
        return v;
    }
    std::vector<double> Vector(int n, double lo, double hi) {
        std::vector<double> v(n);
        for (double& x : v) x = (*this)(lo, hi);
        return v;
    }
    KDL::Vector Gravity() {
        KDL::Vector g((*this)(-1, 1), (*this)(-1, 1), (*this)(-1, 1));
        g.Normalize();
        return g * 9.81;
    }
};

inline KDL::JntArray ToJnt(const std::vector<double>& v) {
    KDL::JntArray a(static_cast<unsigned>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<unsigned>(i)) = v[i];
    return a;
}

// Joint torques of the rigid chain by KDL's recursive Newton-Euler solver.
inline std::vector<double> RneTorques(const KDL::Chain& chain, const KDL::Vector& gravity, const std::vector<double>& q,
                                      const std::vector<double>& qd, const std::vector<double>& qdd) {
    KDL::ChainIdSolver_RNE rne(chain, gravity);
    const unsigned n = chain.getNrOfJoints();
    KDL::JntArray tau(n);
    KDL::Wrenches f(chain.getNrOfSegments(), KDL::Wrench::Zero());
    rne.CartToJnt(ToJnt(q), ToJnt(qd), ToJnt(qdd), f, tau);
    return std::vector<double>(tau.data.data(), tau.data.data() + n);
}

// Joint lines of a chain at q in the frame `base` of its root: each joint's
// axis direction and its moment (a point on the axis crossed with it).
struct Screw {
    KDL::Vector axis, moment;
};

inline std::vector<Screw> Screws(const KDL::Chain& chain, const KDL::JntArray& q,
                                 const KDL::Rotation& base = KDL::Rotation::Identity()) {
    std::vector<Screw> out;
    KDL::Frame f(base);
    unsigned j = 0;
    for (unsigned s = 0; s < chain.getNrOfSegments(); ++s) {
        const KDL::Segment& seg = chain.getSegment(s);
        if (seg.getJoint().getType() == KDL::Joint::None) {
            f = f * seg.pose(0.0);
            continue;
        }
        const KDL::Vector axis = f.M * seg.getJoint().JointAxis();
        out.push_back({axis, (f * seg.getJoint().JointOrigin()) * axis});
        f = f * seg.pose(q(j++));
    }
    return out;
}

}  // namespace arm_descriptions
