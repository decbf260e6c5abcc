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
#include <string>
#include <vector>

#include "model/arm_fixtures.h"
#include "sim/sim_controller.h"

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
    arm_fixtures::Arm arm = arm_fixtures::Arm::Velmo6;
    bool general = false;
    std::vector<double> kin;
    std::vector<arm_fixtures::LinkInertia> links;
    std::vector<std::array<double, 3>> friction;
    std::vector<double> wf;  // 66 values, zero-padded
    std::vector<double> nf;  // 45 values, zero-padded
};

// The arm of a controller of robot type `type` with `joints` axes.
SimArm simArmOf(const std::string& type, int joints);

}  // namespace tandu::sim
