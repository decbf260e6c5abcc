#pragma once
// Forward acceleration kinematics: pose, velocity and acceleration of a chain
// frame from joint positions, velocities and accelerations.
#include <kdl/chain.hpp>
#include <kdl/chainfksolver.hpp>
#include <kdl/frameacc.hpp>
#include <kdl/jntarrayacc.hpp>

#include <vector>

namespace KDL {

class ChainFkSolverAcc_recursive : public ChainFkSolverAcc {
public:
    explicit ChainFkSolverAcc_recursive(const Chain& chain);
    ~ChainFkSolverAcc_recursive() override;

    // 0, or -1 (out untouched) when q, qdot or qdotdot do not match the chain's
    // joint count or segmentNr exceeds its segment count. A negative segmentNr
    // means the whole chain; 0 gives the identity.
    int JntToCart(const JntArrayAcc& q_in, FrameAcc& out, int segmentNr = -1) override;
    // Not supported: always -1, out untouched.
    int JntToCart(const JntArrayAcc& q_in, std::vector<FrameAcc>& out, int segmentNr = -1) override;
    void updateInternalDataStructures() override {}

    // Acceleration of the segment's tip relative to its base, in the base
    // frame, referred to the same tip point as Segment::twist.
    Twist SegmentGetTwistAcc(const Segment& segment, const double& q, const double& qdot, const double& qdotdot) const;

private:
    Chain chain;
};

}  // namespace KDL
