#pragma once

// The controller's side of the robot models: the arm it reports in
// "eci.robot_model", and forward and inverse kinematics of that arm for
// "sys.calc.fk", "sys.calc.ik" and "utils.calc.all.ik", computed by the
// library's model library (the only part of the library the simulator uses).
//
// The arm follows the controller's robot type (SimOptions::identity.type):
// a collaborative type gets a known standard parameter set, so that tests can
// rebuild the arm as a KDL chain with the same link inertias and compare
// torques:
//
//   const tandu::sim::SimArm arm = tandu::sim::simArmOf("VelmoPro7", 7);
//   // arm.links, arm.friction: what "wf" and "nf" were composed from
//
// Refusals and malformed replies are scripted as for any key:
// sim->script("sys.calc.ik", Reply::error(-1)).

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "modelling/dynamics/arm_descriptions.h"
#include "sim/arm/joint_limits.h"
#include "sim/server/sim_controller.h"

namespace Model {
class RobotModel;
class ChainIkSolverPos_LMA;
}  // namespace Model

namespace tandu::sim {

struct SimArm {
    std::string family;  // "velmo7", "velmo6", "kv" or "generic"
    int joints = 0;
    // Tip translation of chain segments 0 to 6 (segment 0 fixed), mm; the
    // joints of segments 1 to N turn about Z, Y, Z, Y, Z, Y, Z (velmo7) or
    // Z, Y, Y, Z, Y, Z, Z (the others).
    std::vector<double> dimensionsMm;
    // The regressor's arm with its DH lengths, its link inertias (in the DH
    // link frames) and per joint viscous, Coulomb and offset friction.
    arm_descriptions::Arm arm = arm_descriptions::Arm::Velmo6;
    bool general = false;
    std::vector<double> kin;
    std::vector<arm_descriptions::LinkInertia> links;
    std::vector<std::array<double, 3>> friction;
    std::vector<double> wf;  // 66 values, zero-padded
    std::vector<double> nf;  // 45 values, zero-padded
};

// The arm of a controller of robot type `type` with `joints` axes.
SimArm simArmOf(const std::string& type, int joints);

// The wire form of a pose, {"trans": [x, y, z] (m), "rot": [rx, ry, rz] (RPY,
// rad)}; frameFromJson is false for a malformed one.
bool frameFromJson(const Json::Value& value, KDL::Frame& frame);
Json::Value frameToJson(const KDL::Frame& frame);

// The kinematics of the controller's arm, shared by the model keys and by
// whatever moves the simulated joints. Forward kinematics is const and may
// run on any thread; the solvers keep working data and take a lock, so that
// the I/O thread and the real-time port's thread may both solve.
class ArmKinematics : public Extension {
public:
    explicit ArmKinematics(SimController& sim);
    ~ArmKinematics() override;

    unsigned joints() const { return chain_.getNrOfJoints(); }
    const KDL::Chain& chain() const { return chain_; }
    KDL::Frame flange(const KDL::JntArray& q) const;
    // The arm angle of a 7-axis posture; 0 for other arms.
    double armAngle(const KDL::JntArray& q);
    // Joints reaching `target` (flange in base) from several seeds, the
    // first one `seed`; false when none did.
    bool solve(const KDL::Frame& target, double psi, const KDL::JntArray& seed, KDL::JntArray& out);
    // Joints reaching `target` from the joints `seed`, as the arm follows
    // real-time commands and jogs: at the arm angle `psi` when one is asked
    // for and the closed form reaches it; else by damped least-squares steps
    // from `seed` (damped_least_squares.h), which get there from any posture
    // when the target is reachable from it; else as solve finds it (a fold
    // of the workspace the steps stall at). False when none reaches it.
    bool track(const KDL::Frame& target, std::optional<double> psi, const KDL::JntArray& seed, KDL::JntArray& out);
    // Joints bringing the flange to `target`'s position from the joints
    // `seed` by damped least-squares steps, its orientation following: how
    // an arm of fewer than six axes moves its flange along a line. False when
    // the steps do not get there.
    bool trackPosition(const KDL::Frame& target, const KDL::JntArray& seed, KDL::JntArray& out) const;
    // Every closed-form solution (a 7-axis arm's at the arm angle `psi`, one
    // per configuration), or the numeric one.
    std::vector<KDL::JntArray> solveAll(const KDL::Frame& target, double psi);
    // How a queued Cartesian target ends: reached by joints inside the
    // ranges, reached only by joints past them, or out of reach (a malformed
    // posture too).
    enum class Reach { reached, overLimit, outOfReach };
    // Joints inside `ranges` reaching a posture as a request sends it
    // ({"trans", "rot", "elb" or "redundant", "tool_set", "offset"}), near
    // `seed`: those damped least-squares steps from `seed` reach, moved by
    // whole turns into the ranges; else those the steps find inside the
    // ranges, from `seed` and then from seeds spread over the ranges, the
    // nearest `seed`. Judged out of reach when neither the steps from `seed`
    // nor solve (at the posture's arm angle) find any joints at all.
    Reach reach(const Json::Value& posture, const KDL::JntArray& seed, const JointRanges& ranges, KDL::JntArray& out);

    // Of the joints inside `ranges` that reach `target` by steps from seeds
    // spread over the ranges, those nearest `seed`; false when none do.
    bool searchWithin(const KDL::Frame& target, const KDL::JntArray& seed, const JointRanges& ranges,
                      KDL::JntArray& out) const;

private:
    // Damped least-squares steps from `seed` reach `target` (inside
    // `within` when given).
    bool _moveOn(const KDL::Frame& target, const KDL::JntArray& seed, KDL::JntArray& out,
                 const JointRanges* within = nullptr) const;

    SimArm arm_;
    KDL::Chain chain_;
    std::unique_ptr<Model::RobotModel> model_;
    std::unique_ptr<Model::ChainIkSolverPos_LMA> lma_;
    std::mutex mutex_;
};

}  // namespace tandu::sim
