#pragma once

// The pose follower's control law without a robot: the follower's record
// bound to the kinematic chain of a simulated arm's local model (or a
// five-axis chain cut from a six-axis one), soft limits set, stepped by hand.

#include <array>
#include <memory>

#include <kdl/chain.hpp>

#include "follow/chain_cut.h"
#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"
#include "model_api/model_fixture.h"
#include "model_api/velmo_model_access.h"

namespace qorvex::testing {

using Pose = Eigen::Transform<double, 3, Eigen::Isometry>;
using Twist = Eigen::Matrix<double, 6, 1>;

inline Pose poseOf(const Twist& xi) { return internal::se3::Rigid::exp(xi).toPose(); }

inline Pose poseOfArray(const std::array<double, 16>& a) { return internal::se3::poseFromRowMajor(a.data()); }

// Hidden like the record it holds.
template <unsigned short N>
class TANDU_HIDDEN OfflineLaw {
public:
    using Impl = typename FollowPosition<N>::Impl;

    explicit OfflineLaw(const KDL::Chain& chain, const Pose& endInFlange = Pose::Identity(), double lower = -3.0,
                        double upper = 3.0)
        : reference_(chain) {
        impl.kinematics = std::make_unique<internal::follow::FollowerKinematics<N>>(chain);
        impl.endInFlange = endInFlange;
        impl.makeTwistTransform();
        impl.applyVel.lowerLimit.assign(7, lower);
        impl.applyVel.upperLimit.assign(7, upper);
    }

    // What start does before the loop: the target in the active slot, seeding.
    void start(const std::array<double, N>& q, const Pose& target) {
        impl.targets[impl.activeTarget] = target;
        impl.init(q);
    }

    // The end-effector pose the arm really takes at `q`.
    Pose endPose(const std::array<double, N>& q) {
        std::array<double, 16> flange{};
        reference_.flangePose(q, flange);
        return poseOfArray(flange) * impl.endInFlange;
    }

    // One cycle into the command the loop would keep, as the loop holds it.
    std::array<double, N> step() {
        impl.controlCallback(command_);
        EXPECT_EQ(command_.joints.size(), N);
        EXPECT_TRUE(command_.external.empty());
        EXPECT_FALSE(command_.isFinished());
        std::array<double, N> q{};
        for (unsigned i = 0; i < N; ++i) q[i] = command_.joints[i];
        return q;
    }

    Impl impl;

private:
    JointPosition command_ = JointPosition(N, 0.0);
    internal::follow::FollowerKinematics<N> reference_;
};

// Chains of the simulated arms: VelmoPro7 (7 axes), VelmoKV7 (6), and the
// VelmoKV7 cut after its fifth joint.
class ChainTest : public ModelTest {
protected:
    template <unsigned short N>
    KDL::Chain chainOf() {
        const char* type = N == 7 ? "VelmoPro7" : "VelmoKV7";
        constexpr unsigned short M = N == 7 ? 7 : 6;
        start(type, M);
        VelmoModel<M> model = localModel<M>(type);
        const KDL::Chain* chain = internal::VelmoModelAccess::chain(model);
        EXPECT_NE(chain, nullptr);
        return chain == nullptr ? KDL::Chain() : cutChain(*chain, N);
    }
};

}  // namespace qorvex::testing
