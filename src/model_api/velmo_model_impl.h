#pragma once

// The private part of a VelmoModel: the model library's robot model of the
// arm, the stored frames and payload, and the working arrays of the queries
// that may not overlap anyway (so that no query allocates).

#include <array>
#include <memory>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayacc.hpp>
#include <kdl/jntarrayvel.hpp>

#include "model_api/velmo_types.h"
#include "modelling/joint_model/joint_model.h"
#include "modelling/robot_model/robot_model.h"
#include "tanduSDK/model.h"

namespace qorvex {

template <unsigned short N>
class VelmoModel<N>::Impld {
public:
    using VelmoType = internal::model::VelmoType;

    // Builds the robot model of `type` (whose arm has N axes) from the
    // controller's dimensions (metres) and parameter sets, adapted in place.
    Impld(VelmoType type, std::vector<double>& dims, std::vector<double>& wf, std::vector<double>& nf);

    VelmoType type;
    std::unique_ptr<Model::RobotModel> robotModel;
    std::array<double, 16> f_t_ee;
    std::array<double, 16> ee_t_k;
    Load load;

    // Working data of jacobian, the inverse solvers and the torque queries.
    KDL::JntArray q{N}, qd{N}, qdd{N}, zeros{N};
    KDL::JntArrayVel qVel{N};
    KDL::JntArray out[5] = {KDL::JntArray(N), KDL::JntArray(N), KDL::JntArray(N), KDL::JntArray(N), KDL::JntArray(N)};
    KDL::Jacobian jac{N};

protected:
    static void resizeWnNf(VelmoType type, std::vector<double>& dims, std::vector<double>& wf, std::vector<double>& nf);
    KDL::Chain createChain(VelmoType type, const std::vector<double>& dims, std::vector<double>& loadCoefs);
    static Model::MechUnitType toMechType(VelmoType type);
    double createJointLimit(VelmoType type, KDL::JntArrayAcc& upper, KDL::JntArrayAcc& lower);
    std::vector<Model::JointModel> createJointModel(VelmoType type, const KDL::JntArrayAcc& upper,
                                                    const KDL::JntArrayAcc& lower);
};

}  // namespace qorvex
