// The local model's queries: plain arrays in, one solver of the robot model,
// plain arrays out. None allocates: the forward queries, which may run on
// several threads at once, work in arrays of their thread; the others in the
// model's own working arrays.

#include <optional>

#include <kdl/frameacc.hpp>
#include <kdl/framevel.hpp>

#include "model_api/velmo_model_impl.h"
#include "modelling/conversions.h"
#include "platform/thread_owned.h"

namespace qorvex {

namespace {

// Chain segments a forward solver runs through for `frame`: joint k's frame
// is the tip of the first k segments; everything else is the whole chain.
template <unsigned short N>
int segmentsOf(SegmentFrame frame) {
    // The chain has N + 1 segments, the first of them fixed. Value 0 therefore gives 1, the fixed
    // segment alone, and for N = 6 value 6 gives 7, the full chain. Any other value gives -1,
    // which a KDL solver takes as the whole chain.
    const auto v = static_cast<int32_t>(frame);
    return v >= 0 && v <= static_cast<int32_t>(N) ? v + 1 : -1;
}

// Through the Eigen vectors: KDL's element access is not inlined.
template <std::size_t N>
void copyIn(const std::array<double, N>& from, KDL::JntArray& to) {
    // `to` must already have N elements; nothing here resizes it.
    for (unsigned i = 0; i < N; ++i) to.data[i] = from[i];
}

// When the solver's array is shorter than N, `to` keeps what the caller put there, which is zeros
// in the queries that clear their result first.
template <std::size_t N>
void copyOut(const KDL::JntArray& from, std::array<double, N>& to) {
    if (static_cast<std::size_t>(from.data.size()) < N) return;
    for (unsigned i = 0; i < N; ++i) to[i] = from.data[i];
}

KDL::Frame frameOf(const std::array<double, 16>& pose) {
    KDL::Frame frame;
    ConvertFrameArray(frame, pose);
    return frame;
}

// Linear part first, then angular; twistOf reads the same order back, so a velocity from
// getCartVel can be passed to getJointVel unchanged.
std::array<double, 6> twistArray(const KDL::Vector& linear, const KDL::Vector& angular) {
    return {linear.x(), linear.y(), linear.z(), angular.x(), angular.y(), angular.z()};
}

KDL::Twist twistOf(const std::array<double, 6>& v) {
    return KDL::Twist(KDL::Vector(v[0], v[1], v[2]), KDL::Vector(v[3], v[4], v[5]));
}

// Joint positions, velocities and accelerations of the calling thread.
template <unsigned short N>
struct VelmoThreadJoints {
    // Position queries borrow acc.q and acceleration queries the whole of `acc`; velocity queries
    // use `vel`. Each query overwrites what it reads, so nothing needs to be cleared between
    // calls.
    KDL::JntArrayAcc acc{N};
    KDL::JntArrayVel vel{N};
};
// The thread's arrays, or `spare`'s once they are gone (a model used while
// static objects end at exit).
template <unsigned short N>
VelmoThreadJoints<N>& threadJoints(std::optional<VelmoThreadJoints<N>>& spare) {
    // The returned reference may point into `spare`, so the caller has to keep that object alive,
    // as a local of its own, until the solver is done.
    if (VelmoThreadJoints<N>* owned = internal::threadOwned<VelmoThreadJoints<N>>()) return *owned;
    return spare.emplace();
}

// Thirteen values: mass, centre of gravity, first moments, then the inertia. A mass of 2 with its
// centre at z = 0.05 gives a first moment of 0.1. setLoad supplies just three inertia values, so
// the last three entries are zero.
LoadInertia loadInertiaOf(const Load& load) {
    const double m = load.mass;
    return {m,
            load.cog[0],
            load.cog[1],
            load.cog[2],
            m * load.cog[0],
            m * load.cog[1],
            m * load.cog[2],
            load.inertia[0],
            load.inertia[1],
            load.inertia[2],
            0.0,
            0.0,
            0.0};
}

}  // namespace

// Replaces the whole load, mass, centre and inertia together. The torque queries read it on their
// next call; the kinematic ones do not use it. Without an arm the call does nothing.
template <unsigned short N>
void VelmoModel<N>::setLoad(double mass, const std::array<double, 3>& cog, const std::array<double, 3>& inertia) {
    if (!impld_) return;
    impld_->load = Load(mass, cog, inertia);
}

// Both frames are stored as given. getCartPose and the shorter jacobian overload read them without
// a lock, so this must not run while one of those is working on the same model.
template <unsigned short N>
void VelmoModel<N>::setTcpCoor(const std::array<double, 16>& f_t_ee, const std::array<double, 16>& ee_t_k) {
    if (!impld_) return;
    impld_->f_t_ee = f_t_ee;
    impld_->ee_t_k = ee_t_k;
}

// A model without an arm answers with sixteen zeros, which is no valid pose: even the identity has
// ones on its diagonal.
template <unsigned short N>
std::array<double, 16> VelmoModel<N>::getCartPose(const std::array<double, N>& jntPos, SegmentFrame frame) {
    std::array<double, 16> pose{};
    if (!impld_) return pose;
    std::optional<VelmoThreadJoints<N>> spare;
    KDL::JntArray& q = threadJoints<N>(spare).acc.q;
    copyIn(jntPos, q);
    KDL::Frame t;
    impld_->robotModel->m_fk_pos_solver->JntToCart(q, t, segmentsOf<N>(frame));
    // Each product on the right is a step in the frame reached so far: flange, then f_t_ee, then
    // ee_t_k. With no rotations, a flange at z = 0.5, a tool of 0.1 and a further 0.05 end at z =
    // 0.65.
    if (frame == SegmentFrame::endEffector || frame == SegmentFrame::stiffness) t = t * frameOf(impld_->f_t_ee);
    if (frame == SegmentFrame::stiffness) t = t * frameOf(impld_->ee_t_k);
    ConvertArrayFrame(pose, t);
    return pose;
}

template <unsigned short N>
std::array<double, 6> VelmoModel<N>::getCartVel(const std::array<double, N>& jntPos,
                                                const std::array<double, N>& jntVel, SegmentFrame frame) {
    if (!impld_) return {};
    std::optional<VelmoThreadJoints<N>> spare;
    KDL::JntArrayVel& joints = threadJoints<N>(spare).vel;
    copyIn(jntPos, joints.q);
    copyIn(jntVel, joints.qdot);
    KDL::FrameVel out;
    impld_->robotModel->m_fk_vel_solver->JntToCart(joints, out, segmentsOf<N>(frame));
    // KDL gives the velocity of the frame's origin and the angular velocity, both expressed in the
    // base frame.
    const KDL::Twist v = out.GetTwist();
    return twistArray(v.vel, v.rot);
}

// The joint velocities are needed as well as the accelerations, since motion along a curve
// accelerates by itself: a joint turning steadily at 2 rad/s moves a point 0.5 m from its axis
// with 0.5 * 2² = 2 m/s² towards the axis.
template <unsigned short N>
std::array<double, 6> VelmoModel<N>::getCartAcc(const std::array<double, N>& jntPos,
                                                const std::array<double, N>& jntVel,
                                                const std::array<double, N>& jntAcc, SegmentFrame frame) {
    if (!impld_) return {};
    std::optional<VelmoThreadJoints<N>> spare;
    KDL::JntArrayAcc& joints = threadJoints<N>(spare).acc;
    copyIn(jntPos, joints.q);
    copyIn(jntVel, joints.qdot);
    copyIn(jntAcc, joints.qdotdot);
    KDL::FrameAcc out;
    impld_->robotModel->m_fk_acc_solver->JntToCart(joints, out, segmentsOf<N>(frame));
    const KDL::Twist a = out.GetAccTwist();
    return twistArray(a.vel, a.rot);
}

// Returns the solver's own status, or -1 when there is no arm or no position solver. Without an
// arm jntPos is left alone; otherwise it is overwritten whatever the status, so the status has to
// be checked before the joints are used.
template <unsigned short N>
int VelmoModel<N>::getJointPos(const std::array<double, 16>& cartPos, double psi, const std::array<double, N>& seed,
                               std::array<double, N>& jntPos) {
    if (!impld_) return -1;
    Impld& d = *impld_;
    copyIn(seed, d.q);
    // out[0] is shared with the other queries and still holds the last result. Clearing it keeps
    // an old answer from being returned as this one's when the solver writes nothing.
    d.out[0].data.setZero();
    int status = -1;
    if (auto* solver = d.robotModel->m_ik_pos_solver.get()) {
        status = solver->CartToJnt(d.q, GeneralizedFrame{frameOf(cartPos), psi}, d.out[0]);
    }
    copyOut(d.out[0], jntPos);
    return status;
}

// Maps a Cartesian velocity, linear part first, to joint velocities at the position jntPos. It
// works in the model's own arrays, so it must not overlap another query that uses them on the same
// model.
template <unsigned short N>
std::array<double, N> VelmoModel<N>::getJointVel(const std::array<double, 6>& cartVel,
                                                 const std::array<double, N>& jntPos) {
    std::array<double, N> result{};
    if (!impld_) return result;
    Impld& d = *impld_;
    copyIn(jntPos, d.q);
    d.out[0].data.setZero();
    d.robotModel->m_ik_vel_solver->CartToJnt(d.q, twistOf(cartVel), d.out[0]);
    copyOut(d.out[0], result);
    return result;
}

template <unsigned short N>
std::array<double, N> VelmoModel<N>::getJointAcc(const std::array<double, 6>& cartAcc,
                                                 const std::array<double, N>& jntPos,
                                                 const std::array<double, N>& jntVel) {
    std::array<double, N> result{};
    if (!impld_) return result;
    Impld& d = *impld_;
    // The solver takes position and velocity as one record, because part of the Cartesian
    // acceleration comes from the joint velocities and has to be accounted for before the joint
    // accelerations are found.
    copyIn(jntPos, d.qVel.q);
    copyIn(jntVel, d.qVel.qdot);
    d.out[0].data.setZero();
    d.robotModel->m_ik_acc_solver->CartToJnt(d.qVel, twistOf(cartAcc), d.out[0]);
    copyOut(d.out[0], result);
    return result;
}

// The frames move the Jacobian's reference point from the flange to the
// chosen frame's origin, both expressed in the base frame: a joint turning at
// w moves that origin at v + w x (R_flange p), where p is the origin seen
// from the flange; the angular rows stay as they are.
template <unsigned short N>
std::array<double, 6 * N> VelmoModel<N>::jacobian(const std::array<double, N>& jntPos,
                                                  const std::array<double, 16>& f_t_ee,
                                                  const std::array<double, 16>& ee_t_k, SegmentFrame frame) {
    std::array<double, 6 * N> result{};
    if (!impld_) return result;
    Impld& d = *impld_;
    copyIn(jntPos, d.q);
    // Cleared for the same reason as the joint results: `jac` is kept between calls.
    d.jac.data.setZero();
    d.robotModel->m_jac_solver->JntToJac(d.q, d.jac, segmentsOf<N>(frame));
    if (frame == SegmentFrame::endEffector || frame == SegmentFrame::stiffness) {
        KDL::Frame flange;
        // No segment count is given, so KDL runs the whole chain and this is the flange.
        d.robotModel->m_fk_pos_solver->JntToCart(d.q, flange);
        KDL::Frame tip = frameOf(f_t_ee);
        if (frame == SegmentFrame::stiffness) tip = tip * frameOf(ee_t_k);
        // Only the origin of the tool frame matters, so its rotation is dropped; f_t_ee's rotation
        // has already turned the offset in ee_t_k. flange.M then expresses the offset in the base
        // frame. With an offset of (0.1, 0, 0) there, a joint turning about z gains (0, 0.1, 0) in
        // its linear rows.
        d.jac.changeRefPoint(flange.M * tip.p);
    }
    // Stored row by row, rows 0 to 2 linear and 3 to 5 angular, one column per joint. For N = 7,
    // the angular x part of the third joint is at 3 * 7 + 2 = 23.
    for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 0; c < N; ++c) result[r * N + c] = d.jac.data(r, c);
    }
    return result;
}

// Uses the frames last stored by setTcpCoor; the other overload takes them from the caller and
// leaves the stored ones alone.
template <unsigned short N>
std::array<double, 6 * N> VelmoModel<N>::jacobian(const std::array<double, N>& jntPos, SegmentFrame frame) {
    if (!impld_) return {};
    return jacobian(jntPos, impld_->f_t_ee, impld_->ee_t_k, frame);
}

// Returns one share of the joint torque, or the full torque for a type without a case of its own.
// Zeros come back when there is no arm or the solver reports a status other than 0, so a zero
// result alone does not prove that the arm needs no torque.
template <unsigned short N>
std::array<double, N> VelmoModel<N>::getTorque(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                               const std::array<double, N>& jntAcc, TorqueType type) {
    std::array<double, N> result{};
    if (!impld_) return result;
    Impld& d = *impld_;
    const LoadInertia payload = loadInertiaOf(d.load);
    auto* solver = d.robotModel->GetIdSolverLinear();
    copyIn(jntPos, d.q);
    // Gravity is what remains of the frictionless torque when nothing moves, so the arm is
    // evaluated at rest and jntVel and jntAcc are ignored. `zeros` stands for both velocity and
    // acceleration and must never be written to.
    if (type == TorqueType::gravity) {
        if (solver->GetTauNoFriction(payload, d.q, d.zeros, d.zeros, d.out[0]) == 0) copyOut(d.out[0], result);
        return result;
    }
    copyIn(jntVel, d.qd);
    copyIn(jntAcc, d.qdd);
    // The solver fills all shares in one run: full torque, inertia, Coriolis, friction, gravity,
    // in out[0] to out[4]. The switch only picks one, so a caller needing several does better with
    // getTorqueWithFriction.
    if (solver->GetAllDynamicsWithFriction(payload, d.q, d.qd, d.qdd, d.out[0], d.out[1], d.out[2], d.out[3],
                                           d.out[4]) != 0) {
        return result;
    }
    switch (type) {
        case TorqueType::inertia:
            copyOut(d.out[1], result);
            break;
        case TorqueType::coriolis:
            copyOut(d.out[2], result);
            break;
        case TorqueType::friction:
            copyOut(d.out[3], result);
            break;
        default:
            copyOut(d.out[0], result);
            break;
    }
    return result;
}

// Delivers all five shares from a single solver run, with the load last set by setLoad. Every
// output is zero when there is no arm or the solver fails; there is no status to tell the two
// apart.
template <unsigned short N>
void VelmoModel<N>::getTorqueWithFriction(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                          const std::array<double, N>& jntAcc, std::array<double, N>& trq_full,
                                          std::array<double, N>& trq_inertia, std::array<double, N>& trq_coriolis,
                                          std::array<double, N>& trq_friction, std::array<double, N>& trq_gravity) {
    // The order must match the solver's output arguments, since the copy at the end pairs them by
    // index.
    std::array<double, N>* outputs[] = {&trq_full, &trq_inertia, &trq_coriolis, &trq_friction, &trq_gravity};
    // The outputs are zeroed before the inputs are read, so an array passed as jntPos, jntVel or
    // jntAcc must not serve as an output too.
    for (auto* o : outputs) o->fill(0.0);
    if (!impld_) return;
    Impld& d = *impld_;
    copyIn(jntPos, d.q);
    copyIn(jntVel, d.qd);
    copyIn(jntAcc, d.qdd);
    if (d.robotModel->GetIdSolverLinear()->GetAllDynamicsWithFriction(loadInertiaOf(d.load), d.q, d.qd, d.qdd, d.out[0],
                                                                      d.out[1], d.out[2], d.out[3], d.out[4]) != 0) {
        return;
    }
    for (int i = 0; i < 5; ++i) copyOut(d.out[i], *outputs[i]);
}

// The counterpart without friction, with the same zeros on failure and the same rule that inputs
// and outputs be separate arrays.
template <unsigned short N>
void VelmoModel<N>::getTorqueNoFriction(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                        const std::array<double, N>& jntAcc, std::array<double, N>& trq_full,
                                        std::array<double, N>& trq_inertia, std::array<double, N>& trq_coriolis,
                                        std::array<double, N>& trq_gravity) {
    std::array<double, N>* outputs[] = {&trq_full, &trq_inertia, &trq_coriolis, &trq_gravity};
    for (auto* o : outputs) o->fill(0.0);
    if (!impld_) return;
    Impld& d = *impld_;
    copyIn(jntPos, d.q);
    copyIn(jntVel, d.qd);
    copyIn(jntAcc, d.qdd);
    // With no friction share the solver has four outputs, so gravity sits in out[3] here, the
    // place friction has in getTorqueWithFriction.
    if (d.robotModel->GetIdSolverLinear()->GetAllDynamicsNoFriction(loadInertiaOf(d.load), d.q, d.qd, d.qdd, d.out[0],
                                                                    d.out[1], d.out[2], d.out[3]) != 0) {
        return;
    }
    for (int i = 0; i < 4; ++i) copyOut(d.out[i], *outputs[i]);
}

// The class itself is instantiated with its construction (velmo_model.cpp).
#define TANDU_INSTANTIATE(N)                                                                                       \
    template void VelmoModel<N>::setLoad(double, const std::array<double, 3>&, const std::array<double, 3>&);      \
    template void VelmoModel<N>::setTcpCoor(const std::array<double, 16>&, const std::array<double, 16>&);         \
    template std::array<double, 16> VelmoModel<N>::getCartPose(const std::array<double, N>&, SegmentFrame);        \
    template std::array<double, 6> VelmoModel<N>::getCartVel(const std::array<double, N>&,                         \
                                                             const std::array<double, N>&, SegmentFrame);          \
    template std::array<double, 6> VelmoModel<N>::getCartAcc(                                                      \
        const std::array<double, N>&, const std::array<double, N>&, const std::array<double, N>&, SegmentFrame);   \
    template int VelmoModel<N>::getJointPos(const std::array<double, 16>&, double, const std::array<double, N>&,   \
                                            std::array<double, N>&);                                               \
    template std::array<double, N> VelmoModel<N>::getJointVel(const std::array<double, 6>&,                        \
                                                              const std::array<double, N>&);                       \
    template std::array<double, N> VelmoModel<N>::getJointAcc(                                                     \
        const std::array<double, 6>&, const std::array<double, N>&, const std::array<double, N>&);                 \
    template std::array<double, 6 * N> VelmoModel<N>::jacobian(                                                    \
        const std::array<double, N>&, const std::array<double, 16>&, const std::array<double, 16>&, SegmentFrame); \
    template std::array<double, 6 * N> VelmoModel<N>::jacobian(const std::array<double, N>&, SegmentFrame);        \
    template std::array<double, N> VelmoModel<N>::getTorque(                                                       \
        const std::array<double, N>&, const std::array<double, N>&, const std::array<double, N>&, TorqueType);     \
    template void VelmoModel<N>::getTorqueWithFriction(const std::array<double, N>&, const std::array<double, N>&, \
                                                       const std::array<double, N>&, std::array<double, N>&,       \
                                                       std::array<double, N>&, std::array<double, N>&,             \
                                                       std::array<double, N>&, std::array<double, N>&);            \
    template void VelmoModel<N>::getTorqueNoFriction(                                                              \
        const std::array<double, N>&, const std::array<double, N>&, const std::array<double, N>&,                  \
        std::array<double, N>&, std::array<double, N>&, std::array<double, N>&, std::array<double, N>&);
// The member definitions are visible only in this unit, so each axis count needs its line here.
// The list has to match the class instantiations beside the constructor: a size missing here would
// leave its queries undefined at link time.
TANDU_INSTANTIATE(5)
TANDU_INSTANTIATE(6)
TANDU_INSTANTIATE(7)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
