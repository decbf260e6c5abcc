// Building a local model: the controller's parameters, the arm type's tables
// and the model library's robot model.

#include <cmath>

#include <kdl/frames.hpp>
#include <kdl/segment.hpp>

#include "errors/exception_texts.h"
#include "model_api/base_model_impl.h"
#include "model_api/velmo_model_impl.h"
#include "tanduSDK/exception.h"

namespace qorvex {

namespace {

using internal::model::VelmoType;
using internal::model::velmoTypeData;

// Pi / 180; the limit tables are in degrees, the robot model works in radians.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kAccelerationPerVelocity = 5.0;
constexpr double kJerkPerAcceleration = 20.0;

// The identity is symmetric, so it reads the same row by row or column by column.
std::array<double, 16> identityPose() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

}  // namespace

// The order matters: the vectors must have the arm's sizes before the chain indexes them,
// createChain fills the load coefficients the robot model takes, and the joint records are made
// from the limits set just before.
template <unsigned short N>
VelmoModel<N>::Impld::Impld(VelmoType type, std::vector<double>& dims, std::vector<double>& wf, std::vector<double>& nf)
    : type(type), f_t_ee(identityPose()), ee_t_k(identityPose()) {
    resizeWnNf(type, dims, wf, nf);
    Model::RobDimensions rd;
    for (std::size_t i = 0; i < dims.size() && i < Model::RobDimensions::kSize; ++i) rd[i] = dims[i];
    std::vector<double> loadCoefs;
    const KDL::Chain chain = createChain(type, dims, loadCoefs);
    KDL::JntArrayAcc upper(N), lower(N);
    const double ratedPayload = createJointLimit(type, upper, lower);
    const std::vector<Model::JointModel> joints = createJointModel(type, upper, lower);
    robotModel = std::make_unique<Model::RobotModel>(rd, KDL::Vector(0, 0, -9.81), wf, nf, loadCoefs, ratedPayload,
                                                     chain, joints, toMechType(type), true);
}

// Cuts or pads at the end. The controller's 21 dimensions fit six axes, 3 * (6 + 1); seven axes
// need 24, so the last segment's tip gets three zeros. For velmo3, wf shrinks from 66 to 54 and nf
// from 45 to 36.
template <unsigned short N>
void VelmoModel<N>::Impld::resizeWnNf(VelmoType type, std::vector<double>& dims, std::vector<double>& wf,
                                      std::vector<double>& nf) {
    const auto& data = velmoTypeData(type);
    dims.resize(3 * (N + 1), 0.0);
    wf.resize(data.wfSize, 0.0);
    nf.resize(data.nfSize, 0.0);
}

template <unsigned short N>
KDL::Chain VelmoModel<N>::Impld::createChain(VelmoType type, const std::vector<double>& dims,
                                             std::vector<double>& loadCoefs) {
    const auto& data = velmoTypeData(type);
    const auto& jointList = internal::model::velmoJointList(data.axes);
    loadCoefs = internal::model::loadCoefficients(type, dims);
    KDL::Chain chain;
    // N + 1 segments for N joints: segment 0 has a fixed joint and carries the offset to the first
    // moving one. Segment i takes its tip from dims[3 * i] onwards, so i = 2 reads entries 6, 7
    // and 8.
    for (unsigned i = 0; i <= N; ++i) {
        const bool turned = data.turnedSegments && (i == 2 || i == 6);
        const KDL::Frame tip(turned ? KDL::Rotation::RotZ(M_PI) : KDL::Rotation::Identity(),
                             KDL::Vector(dims[3 * i], dims[3 * i + 1], dims[3 * i + 2]));
        const KDL::Joint joint("JOINT" + std::to_string(i), jointList[i], 1, 0, 0, 0, 0);
        // The segments carry geometry only; the dynamic parameters reach the robot model through
        // wf, nf and the load coefficients.
        chain.addSegment(KDL::Segment("Segment " + std::to_string(i), joint, tip, KDL::RigidBodyInertia::Zero()));
    }
    return chain;
}

template <unsigned short N>
Model::MechUnitType VelmoModel<N>::Impld::toMechType(VelmoType type) {
    switch (type) {
        case VelmoType::velmoPro3:
        case VelmoType::velmoPro7:
            return Model::MechUnitType::Velmo7;
        case VelmoType::velmo3:
        case VelmoType::velmo7:
            return Model::MechUnitType::Velmo6;
        // Takes in the WD and KV types.
        default:
            return Model::MechUnitType::VelmoKVNew;
    }
}

// The constructor only builds types whose arm has N axes, so the tables fill
// exactly the N entries of the records.
template <unsigned short N>
double VelmoModel<N>::Impld::createJointLimit(VelmoType type, KDL::JntArrayAcc& upper, KDL::JntArrayAcc& lower) {
    const auto& data = velmoTypeData(type);
    for (unsigned i = 0; i < N; ++i) {
        upper.q(i) = data.upperDeg[i] * kDegToRad;
        lower.q(i) = data.lowerDeg[i] * kDegToRad;
        upper.qdot(i) = data.velocityDeg[i] * kDegToRad;
        lower.qdot(i) = -upper.qdot(i);
        // A joint of 180 degrees per second gets 3.1416 rad/s, then 15.708 rad/s² here and 314.16
        // rad/s³ as its jerk limit. The lower bounds are the same values negated.
        upper.qdotdot(i) = kAccelerationPerVelocity * upper.qdot(i);
        lower.qdotdot(i) = kAccelerationPerVelocity * lower.qdot(i);
    }
    return data.ratedPayload;
}

template <unsigned short N>
std::vector<Model::JointModel> VelmoModel<N>::Impld::createJointModel(VelmoType, const KDL::JntArrayAcc& upper,
                                                                      const KDL::JntArrayAcc& lower) {
    std::vector<Model::JointModel> joints;
    joints.reserve(N);
    for (unsigned i = 0; i < N; ++i) {
        Model::JointKinematicLimits limits;
        limits.min_pos_allowed = lower.q(i);
        limits.max_pos_allowed = upper.q(i);
        // The soft limits coincide with the hard ones, so there is no margin between them.
        limits.soft_lower_pos = lower.q(i);
        limits.soft_upper_pos = upper.q(i);
        limits.max_vel = upper.qdot(i);
        limits.max_acc = upper.qdotdot(i);
        limits.max_jerk = kJerkPerAcceleration * upper.qdotdot(i);
        joints.emplace_back("robot_joint", limits);
    }
    return joints;
}

// Either yields a complete model or throws ExecutionException: for a reply that cannot be used, or
// for a type name that is unknown or belongs to an arm with another number of axes.
template <unsigned short N>
VelmoModel<N>::VelmoModel(std::shared_ptr<XService> service, const Info& info) : Model_T<N>(std::move(service)) {
    std::vector<double> dims, wf, nf;
    std::error_code ec;
    this->impl_->loadModel(dims, wf, nf, ec);
    if (ec) throw ExecutionException(internal::withDetail(internal::getExceptionStr(16), ec.message()));
    // A type of another axis count has no tables for this model's joints.
    const auto type = internal::model::velmoTypeOf(info.type);
    if (!type || velmoTypeData(*type).axes != N) throw ExecutionException(internal::getExceptionStr(17) + info.type);
    // Only the two seven-axis types have a tail. The vector still has the 45 entries loadModel
    // gave it, and these types keep all 45, so the two replaced values survive the resizing in
    // Impld.
    if (const auto& tail = velmoTypeData(*type).nfTail) {
        nf[43] = (*tail)[0];
        nf[44] = (*tail)[1];
    }
    impld_ = std::make_unique<Impld>(*type, dims, wf, nf);
}

// Defined where Impld is a complete type, which deleting it requires.
template <unsigned short N>
VelmoModel<N>::~VelmoModel() = default;
// The source is left without an Impld; the queries check for that before they touch the robot
// model.
template <unsigned short N>
VelmoModel<N>::VelmoModel(VelmoModel&&) noexcept = default;
template <unsigned short N>
VelmoModel<N>& VelmoModel<N>::operator=(VelmoModel&&) noexcept = default;

// This instantiates the members defined here; the queries are instantiated beside their own
// definitions. No type in the tables has five axes, so constructing a VelmoModel<5> always throws.
template class VelmoModel<5>;
template class VelmoModel<6>;
template class VelmoModel<7>;

}  // namespace qorvex
