/*
 * Computes pose, velocity and acceleration of a chain frame by walking the segments from the base
 * outwards. JntToCart makes one FrameAcc per segment, relative to that segment's base, and
 * multiplies it onto the running result; the FrameAcc product supplies the Coriolis and
 * centripetal terms that arise between segments. SegmentGetTwistAcc adds what a single moving
 * joint contributes within its own segment.
 */
#include "modelling/kinematics/chainfksolveracc_recursive.h"

namespace KDL {

// The distribution's header declares this destructor pure without defining
// it; every derived destructor calls it, so it needs a body somewhere.
ChainFkSolverAcc::~ChainFkSolverAcc() = default;

ChainFkSolverAcc_recursive::ChainFkSolverAcc_recursive(const Chain& chain_in) : chain(chain_in) {}

ChainFkSolverAcc_recursive::~ChainFkSolverAcc_recursive() = default;

Twist ChainFkSolverAcc_recursive::SegmentGetTwistAcc(const Segment& segment, const double& q, const double& qdot,
                                                     const double& qdotdot) const {
    const Joint& joint = segment.getJoint();
    const Frame joint_pose = joint.pose(q);
    // Segment::twist moves the joint's twist to this point: the tip offset
    // turned by the joint.
    const Vector lever = segment.pose(q).p - joint_pose.p;
    const Vector omega = joint.twist(qdot).rot;
    const Twist joint_acc = joint.twist(qdotdot);
    const Vector alpha = joint_acc.rot;
    // Between KDL vectors * is the cross product, so the terms are tangential and centripetal
    // acceleration. With omega = 2 about z and a lever of 0.5 along x, the last term is 2 along
    // -x, pointing back at the axis.
    return Twist(joint_acc.vel + alpha * lever + omega * (omega * lever), alpha);
}

int ChainFkSolverAcc_recursive::JntToCart(const JntArrayAcc& q_in, FrameAcc& out, int segmentNr) {
    const unsigned int segments = chain.getNrOfSegments();
    const unsigned int nj = chain.getNrOfJoints();
    const unsigned int n = segmentNr < 0 ? segments : static_cast<unsigned int>(segmentNr);
    if (q_in.q.rows() != nj || q_in.qdot.rows() != nj || q_in.qdotdot.rows() != nj || n > segments) return -1;

    FrameAcc result(Frame::Identity(), Twist::Zero(), Twist::Zero());
    // Counts moving joints, since q holds no entry for a fixed one. If segment 0 is fixed, segment
    // 1 reads q(0).
    unsigned int k = 0;
    for (unsigned int j = 0; j < n; ++j) {
        const Segment& segment = chain.getSegment(j);
        Frame x;
        Twist t;
        Twist acc = Twist::Zero();
        if (segment.getJoint().getType() == Joint::Fixed) {
            x = segment.pose(0.0);
            t = segment.twist(0.0, 0.0);
        } else {
            x = segment.pose(q_in.q(k));
            t = segment.twist(q_in.q(k), q_in.qdot(k));
            acc = SegmentGetTwistAcc(segment, q_in.q(k), q_in.qdot(k), q_in.qdotdot(k));
            ++k;
        }
        const FrameAcc step(RotationAcc(x.M, t.rot, acc.rot), VectorAcc(x.p, t.vel, acc.vel));
        result = result * step;
    }
    out = result;
    return 0;
}

int ChainFkSolverAcc_recursive::JntToCart(const JntArrayAcc& /*q_in*/, std::vector<FrameAcc>& /*out*/,
                                          int /*segmentNr*/) {
    return -1;
}

}  // namespace KDL
