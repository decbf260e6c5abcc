/*
 * Searches for joint angles step by step, shrinking the weighted pose error between the chain's
 * end and the target until it is small or no longer improves. CartToJnt and CartToJntNearest check
 * sizes and values, fold the seed into one turn, run _iterate, put the result into the wanted turn
 * and test the joint limits. Solve_Jnt runs the same iteration on the seed as given and tests no
 * limits. The joint count is cached, so after a change to the chain updateInternalDataStructures
 * has to run before the solving calls work again. display_jac is a diagnostic built on the
 * separate heap-based kinematics pair.
 */
#include "modelling/kinematics/chainiksolverpos_lma.h"

#include <Eigen/Dense>
#include <kdl/frames_io.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>

#include "modelling/conversions.h"
#include "modelling/model_log.h"

namespace Model {
namespace {

constexpr unsigned int kArmJoints = 6;
// Looser than a typical m_eps: it decides whether a search that stopped without meeting m_eps is
// still good enough.
constexpr double kResidualLimit = 1e-4;
constexpr double kSingularDeterminant = 8e-5;
// Distance the joints must have moved from the seed before the iteration may stop early.
constexpr double kMinMovement = 1e-11;
constexpr double kLmaLimitMargin = 1e-8;
// Code of an undefined (non-finite) seed or a target that is no rigid pose.
constexpr int kUndefinedValue = -12;

// A NaN target or seed makes both residual tests false, so the iteration
// would stop at once and hand back the seed as a solution; a target whose
// rotation is none has no joint position reaching it.
bool FiniteInputs(const KDL::JntArray& seed, const KDL::Frame& target) {
    return AllFinite(seed, seed.rows()) && IsRigidPose(target);
}

// Seed split into its angle in [-pi, pi] and whole turns.
void MapSeed(const KDL::JntArray& seed, std::array<double, kArmJoints>& mapped, std::array<int, kArmJoints>& turns) {
    // Values already within [-pi, pi] keep n = 0, the ends included. A seed of 4 gives ceil(0.137)
    // = 1 and the angle -2.283; a seed of -10 gives floor(-1.09) = -2 and the angle 2.566. The
    // seed must be finite, because n is a cast to int.
    for (unsigned int i = 0; i < kArmJoints; ++i) {
        const double s = seed(i);
        int n = 0;
        if (s > KDL::PI) {
            n = static_cast<int>(std::ceil((s - KDL::PI) / (2 * KDL::PI)));
        } else if (s < -KDL::PI) {
            n = static_cast<int>(std::floor((s + KDL::PI) / (2 * KDL::PI)));
        }
        turns[i] = n;
        mapped[i] = s - 2 * KDL::PI * n;
    }
}

std::vector<double> Values(const double* v, unsigned int n) { return std::vector<double>(v, v + n); }

std::vector<double> TurnValues(const int* turns) {
    std::vector<double> out(kArmJoints);
    for (unsigned int i = 0; i < kArmJoints; ++i) out[i] = turns[i];
    return out;
}

// Product of the singular values: |det J| for a square Jacobian.
template <typename Jac>
double JacobianVolume(const Jac& jac) {
    if (jac.rows() == jac.cols()) return std::fabs(jac.determinant());
    // For a non-square Jacobian the smaller of the two Gram matrices is used, since the larger one
    // always has determinant zero. fabs keeps a tiny negative rounding result from turning the
    // square root into NaN.
    if (jac.cols() < jac.rows()) return std::sqrt(std::fabs((jac.transpose() * jac).determinant()));
    return std::sqrt(std::fabs((jac * jac.transpose()).determinant()));
}

}  // namespace

ChainIkSolverPos_LMA::ChainIkSolverPos_LMA(const KDL::Chain& chain, const Model::RobDimensions& /*dims*/,
                                           const KDL::JntArray& q_min, const KDL::JntArray& q_max,
                                           const Eigen::Matrix<double, 6, 1>& weights, double eps, int maxiter,
                                           double eps_joints)
    : m_chain(chain),
      m_q_min(q_min),
      m_q_max(q_max),
      m_weights(weights.asDiagonal()),
      m_eps(eps),
      m_max_iter(maxiter),
      m_eps_joints(eps_joints),
      m_num_joints(chain.getNrOfJoints()) {}

// The last three weights belong to rotation: an error of 0.1 rad counts as much as 0.001 length
// units of position error.
ChainIkSolverPos_LMA::ChainIkSolverPos_LMA(const KDL::Chain& chain, const Model::RobDimensions& dims,
                                           const KDL::JntArray& q_min, const KDL::JntArray& q_max, double eps,
                                           int maxiter, double eps_joints)
    : ChainIkSolverPos_LMA(chain, dims, q_min, q_max,
                           (Eigen::Matrix<double, 6, 1>() << 1, 1, 1, 0.01, 0.01, 0.01).finished(), eps, maxiter,
                           eps_joints) {}

ChainIkSolverPos_LMA::~ChainIkSolverPos_LMA() = default;

// Refreshes the count only; the stored joint limits stay as they were given to the constructor.
void ChainIkSolverPos_LMA::updateInternalDataStructures() { m_num_joints = m_chain.getNrOfJoints(); }

// Takes effect from the next solve on; the error weights are not changed.
bool ChainIkSolverPos_LMA::SetInitPara(unsigned maxiter, double eps, double eps_joints) {
    m_max_iter = static_cast<int>(maxiter);
    m_eps = eps;
    m_eps_joints = eps_joints;
    return true;
}

int ChainIkSolverPos_LMA::InverseKinematics(const KDL::Frame& /*target*/, std::vector<AnglesData>& /*solutions*/) {
    return 0;
}

const char* ChainIkSolverPos_LMA::strError(int code) const {
    switch (code) {
        case 1:
            return "Converged but degraded solution";
        case 0:
            return "No error";
        case -2:
            return "The requested index is out of range";
        case -8:
            return " Singular point";
        case -11:
            return "Failed to converge";
        case -12:
            return "Undefined value";
        case -13:
            return "Internal data structures not up to date with Chain";
        case -14:
            return "The size of the input does not match the internal state";
        case -15:
            return "The maximum number of iterations is exceeded";
        case -17:
            return "The requested function is not yet implemented";
        case -18:
            return "SVD failed";
        case -19:
            return "Exceeded maxiteration";
        case -100:
            return "The gradient of E towards the joints is to small";
        case -101:
            return "The joint position increments are to small";
        default:
            return "Unknown error";
    }
}

// k counts moving joints while i counts segments, so q, roots and tips have no entry for fixed
// segments. When q is too short the outputs are left untouched.
void ChainIkSolverPos_LMA::compute_fwdpos(const Eigen::VectorXd& q, KDL::Frame& end, std::vector<KDL::Frame>& roots,
                                          std::vector<KDL::Frame>& tips) const {
    const unsigned int nj = m_chain.getNrOfJoints();
    if (static_cast<unsigned int>(q.size()) < nj) return;
    roots.resize(nj);
    tips.resize(nj);
    KDL::Frame f = KDL::Frame::Identity();
    unsigned int k = 0;
    for (unsigned int i = 0; i < m_chain.getNrOfSegments(); ++i) {
        const KDL::Segment& segment = m_chain.getSegment(i);
        if (segment.getJoint().getType() == KDL::Joint::Fixed) {
            // A fixed segment still shifts the running frame, so its offset reaches the root of
            // the next moving joint and the end.
            f = f * segment.pose(0.0);
        } else {
            roots[k] = f;
            f = f * segment.pose(q(k));
            tips[k] = f;
            ++k;
        }
    }
    end = f;
}

void ChainIkSolverPos_LMA::compute_jacobian(const Eigen::VectorXd& q, const KDL::Frame& end,
                                            const std::vector<KDL::Frame>& roots, const std::vector<KDL::Frame>& tips,
                                            Eigen::MatrixXd& jac) const {
    const unsigned int nj = m_chain.getNrOfJoints();
    if (static_cast<unsigned int>(q.size()) < nj || roots.size() < nj || tips.size() < nj) return;
    jac.resize(6, nj);
    unsigned int k = 0;
    for (unsigned int i = 0; i < m_chain.getNrOfSegments(); ++i) {
        const KDL::Segment& segment = m_chain.getSegment(i);
        if (segment.getJoint().getType() == KDL::Joint::Fixed) continue;
        // The segment's twist at unit joint speed is the motion of its tip seen from its root.
        // Rotating by the root's orientation expresses it in the base frame, and RefPoint moves
        // the reference to the chain's end, which makes it the column for joint k.
        const KDL::Twist t = (roots[k].M * segment.twist(q(k), 1.0)).RefPoint(end.p - tips[k].p);
        for (int r = 0; r < 6; ++r) jac(r, k) = t(r);
        ++k;
    }
}

// The arrays hold kMaxJoints entries and k is not checked against that, so callers must have
// verified the joint count. q needs one value per moving joint.
void ChainIkSolverPos_LMA::_kinematics(const JointVector& q, KDL::Frame& end, Jacobian6* jac) const {
    // Same recursion as compute_fwdpos/compute_jacobian, on stack storage.
    std::array<KDL::Frame, kMaxJoints> roots;
    std::array<KDL::Frame, kMaxJoints> tips;
    // Remembers which segment carries each joint: the columns need the end position, which is
    // known only after the whole chain has been walked.
    std::array<unsigned int, kMaxJoints> segment_of;
    KDL::Frame f = KDL::Frame::Identity();
    unsigned int k = 0;
    for (unsigned int i = 0; i < m_chain.getNrOfSegments(); ++i) {
        const KDL::Segment& segment = m_chain.getSegment(i);
        if (segment.getJoint().getType() == KDL::Joint::Fixed) {
            f = f * segment.pose(0.0);
        } else {
            roots[k] = f;
            f = f * segment.pose(q(k));
            tips[k] = f;
            segment_of[k] = i;
            ++k;
        }
    }
    end = f;
    // Trial steps need only the pose, so _weightedError passes null and saves the Jacobian work.
    if (jac == nullptr) return;
    jac->resize(6, k);
    for (unsigned int j = 0; j < k; ++j) {
        const KDL::Segment& segment = m_chain.getSegment(segment_of[j]);
        const KDL::Twist t = (roots[j].M * segment.twist(q(j), 1.0)).RefPoint(end.p - tips[j].p);
        for (int r = 0; r < 6; ++r) (*jac)(r, j) = t(r);
    }
}

double ChainIkSolverPos_LMA::_weightedError(const JointVector& q, const KDL::Frame& target,
                                            Eigen::Matrix<double, 6, 1>& e) const {
    KDL::Frame end;
    _kinematics(q, end, nullptr);
    // With a time step of 1 the difference is the twist that would carry the end onto the target.
    // It is expressed in the base frame like the Jacobian columns, so the two can be combined in
    // one linear system.
    const KDL::Twist d = KDL::diff(end, target, 1.0);
    Eigen::Matrix<double, 6, 1> raw;
    for (int i = 0; i < 6; ++i) raw(i) = d(i);
    e.noalias() = m_weights * raw;
    return e.norm();
}

int ChainIkSolverPos_LMA::Solve_Jnt(const KDL::JntArray& seed, const GeneralizedFrame& target, KDL::JntArray& out,
                                    int maxiter) const {
    const unsigned int n = m_num_joints;
    // This order matters: a stale joint count is reported before sizes are compared with it, and
    // the size check comes before the seed is copied into a vector that holds at most kMaxJoints
    // values.
    if (n != m_chain.getNrOfJoints()) return -13;
    if (seed.rows() != n || out.rows() != n || n > kMaxJoints) return -14;
    if (!FiniteInputs(seed, target.frame)) return kUndefinedValue;
    // The seed is not folded into one turn here, so the search starts at the angles as given.
    JointVector start = seed.data;
    JointVector result(n);
    const int code = _iterate(start, target.frame, result, maxiter);
    if (code == 0) out.data = result;
    return code;
}

// Each pass solves (JtJ + lambda I) d = g for a step d and keeps it only if the error shrinks. A
// large lambda gives short, cautious steps along the gradient, a small one gives nearly full
// Gauss-Newton steps. The result is judged once after the loop, however the loop ended.
int ChainIkSolverPos_LMA::_iterate(const JointVector& seed, const KDL::Frame& goal, JointVector& out,
                                   int maxiter) const {
    const auto n = static_cast<unsigned int>(seed.size());
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kMaxJoints, kMaxJoints>;
    JointVector q = seed;
    Eigen::Matrix<double, 6, 1> e;
    double r = _weightedError(q, goal, e);
    KDL::Frame end;
    Jacobian6 jac;
    _kinematics(q, end, &jac);
    Jacobian6 J = m_weights * jac;
    JointVector g = J.transpose() * e;

    // Stays true until the error is known to be small enough, and tells the end of the method
    // whether r still has to be checked.
    bool residual_test = true;
    // The seed already hits the target exactly, so there is nothing to iterate; the singularity
    // test below still applies.
    if (r <= 0.0) {
        residual_test = false;
    } else if (maxiter > 0) {
        double lambda = 10.0;
        double v = 2.0;
        double moved = 0.0;
        // The loop cannot stop early before pass 5, or before the last pass when maxiter is
        // smaller than 5.
        const int kmin = std::min(maxiter, 5);
        Matrix normal(n, n);
        Eigen::PartialPivLU<Matrix> lu(static_cast<Eigen::Index>(n));
        JointVector d(n), q_new(n);
        Eigen::Matrix<double, 6, 1> e_new;
        for (int k = 1; k <= maxiter; ++k) {
            normal.noalias() = J.transpose() * J;
            // The positive damping on the diagonal keeps the system solvable even where the
            // Jacobian loses rank.
            normal.diagonal().array() += lambda;
            lu.compute(normal);
            d.noalias() = lu.solve(g);
            const bool small_step = d.cwiseAbs().maxCoeff() < m_eps_joints || g.dot(g) < m_eps_joints * m_eps_joints;
            // Leaving here says only that progress has stalled, so residual_test stays true and
            // the error is still compared with kResidualLimit.
            if (small_step && moved > kMinMovement && k >= kmin) break;
            q_new = q + d;
            const double r_new = _weightedError(q_new, goal, e_new);
            // Ratio of the real drop in squared error to the drop the linear model predicts; 1
            // means the model was exact. A zero step gives 0 / 0, and the resulting NaN fails the
            // test below and counts as a rejected step.
            const double rho = (r * r - r_new * r_new) / d.dot(lambda * d + g);
            if (rho > 0.0) {
                q = q_new;
                e = e_new;
                moved = (q - seed).norm();
                // r still holds the error from before this step when the loop ends here, which is
                // why residual_test is cleared instead of comparing r later.
                if (r_new < m_eps && moved > kMinMovement && k >= kmin) {
                    residual_test = false;
                    break;
                }
                _kinematics(q, end, &jac);
                J.noalias() = m_weights * jac;
                g.noalias() = J.transpose() * e;
                r = r_new;
                v = 2.0;
                const double t = 2.0 * rho - 1.0;
                // A ratio of 1 cuts lambda to a third, 0.5 leaves it unchanged, and a ratio close
                // to 0 nearly doubles it.
                lambda *= std::max(1.0 / 3.0, 1.0 - t * t * t);
            } else {
                // q, J and g stay as they were, so the next pass retries from the same point with
                // more damping. Repeated failures accelerate: from 10, lambda goes to 20, 80 and
                // 640.
                lambda *= v;
                v *= 2.0;
            }
        }
    }

    // Computed again because jac may belong to the point before the last accepted step. The
    // unweighted Jacobian is used, so the threshold does not depend on m_weights.
    _kinematics(q, end, &jac);
    // Tested before the error, so a search that ends at a singular point gives -8 even if it did
    // not converge.
    if (JacobianVolume(jac) < kSingularDeterminant) return -8;
    if (residual_test && r > kResidualLimit) return -2;
    out = q;
    return 0;
}

// Reads six values whatever the size of q. The index returned counts from 0.
int ChainIkSolverPos_LMA::_firstOutsideLimits(const JointVector& q) const {
    for (unsigned int j = 0; j < kArmJoints; ++j) {
        // A joint without a stored limit counts as outside.
        const bool has_limits = j < m_q_min.rows() && j < m_q_max.rows();
        if (!has_limits || !WithinLimitBand(q(j), m_q_min(j) + kLmaLimitMargin, m_q_max(j) - kLmaLimitMargin)) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

// mapped and turns must each point to six values, as must the data of solved and out.
void ChainIkSolverPos_LMA::_logJointDump(const KDL::JntArray& seed, const double* mapped, const int* turns,
                                         bool with_turns, const JointVector& solved, const JointVector& out) const {
    if (with_turns) {
        MODEL_LOG_ERROR("curJnt_origin = " << GetStdVectorFromJntArray(seed) << '\n'
                                           << "AxisScope = " << TurnValues(turns) << '\n'
                                           << "curJntPose after map to -KDL::PI~KDL::PI = "
                                           << Values(mapped, kArmJoints) << '\n'
                                           << "OutJointPose_temp = " << Values(solved.data(), kArmJoints) << '\n'
                                           << "Limit = " << GetStdVectorFromJntArray(m_q_min) << '\n'
                                           << "~" << GetStdVectorFromJntArray(m_q_max) << '\n'
                                           << "OutJointPose = " << Values(out.data(), kArmJoints) << '\n');
    } else {
        MODEL_LOG_ERROR("curJnt_origin = " << GetStdVectorFromJntArray(seed) << '\n'
                                           << "curJntPose after map to -KDL::PI~KDL::PI = "
                                           << Values(mapped, kArmJoints) << '\n'
                                           << "OutJointPose_temp = " << Values(solved.data(), kArmJoints) << '\n'
                                           << "Limit = " << GetStdVectorFromJntArray(m_q_min) << '\n'
                                           << "~" << GetStdVectorFromJntArray(m_q_max) << '\n'
                                           << "OutJointPose = " << Values(out.data(), kArmJoints) << '\n');
    }
}

int ChainIkSolverPos_LMA::CartToJnt(const KDL::JntArray& seed, const GeneralizedFrame& target, KDL::JntArray& out) {
    // Six joints are required because the seed is split into arrays of fixed size and the limit
    // test reads six values.
    if (m_num_joints != m_chain.getNrOfJoints()) return -13;
    if (m_num_joints != kArmJoints || seed.rows() != kArmJoints || out.rows() != kArmJoints) return -14;
    if (!FiniteInputs(seed, target.frame)) return kUndefinedValue;

    std::array<double, kArmJoints> mapped;
    std::array<int, kArmJoints> turns;
    MapSeed(seed, mapped, turns);
    const JointVector start = Eigen::Map<const Eigen::Matrix<double, kArmJoints, 1>>(mapped.data());
    JointVector solved(kArmJoints);
    const int code = _iterate(start, target.frame, solved, m_max_iter);
    if (code != 0) return code;

    // Everything is computed here first; out changes only on success.
    JointVector result(kArmJoints);
    for (unsigned int i = 0; i < kArmJoints; ++i) {
        const double delta = solved(i) - mapped[i];
        // Adds back the turns that MapSeed removed, so the joint stays in the turn of its seed.
        const double kept = solved(i) + 2 * KDL::PI * turns[i];
        if (std::fabs(delta) < KDL::PI / 2) {
            result(i) = kept;
        } else if (delta > KDL::PI) {
            // The solution lies across the +-pi seam, so one turn is taken off. For a seed of
            // 3.283 (mapped to -3.0, one turn) and a solution of 3.1, kept is 9.383 and the result
            // is 3.1, close to the seed.
            result(i) = kept - 2 * KDL::PI;
        } else if (delta < -KDL::PI) {
            result(i) = kept + 2 * KDL::PI;
        } else {
            // The code tells the two cases apart: -4 when this joint's seed lay outside [-pi, pi],
            // -5 when it lay inside. The target pose is logged only in the second case.
            const bool seed_outside = seed(i) > KDL::PI || seed(i) < -KDL::PI;
            if (!seed_outside) {
                double x, y, z, w;
                target.frame.M.GetQuaternion(x, y, z, w);
                MODEL_LOG_ERROR("curFlanPose = " << '\n' << target.frame);
                MODEL_LOG_ERROR("curFlanPose.q = " << x << ", " << y << ", " << z << ", " << w);
                MODEL_LOG_ERROR("target_Flan.psi = " << target.psi);
                MODEL_LOG_ERROR("target_Flan.Frame = " << '\n' << target.frame);
                MODEL_LOG_ERROR("target_Flan.q = " << x << ", " << y << ", " << z << ", " << w);
            }
            MODEL_LOG_ERROR("tempQ = " << std::fabs(delta));
            _logJointDump(seed, mapped.data(), turns.data(), false, solved, result);
            return seed_outside ? -4 : -5;
        }
    }

    // Limits are tested on the angles with their turns restored, since those are the ones the
    // joint would have to reach.
    const int outside = _firstOutsideLimits(result);
    if (outside >= 0) {
        // The message counts joints from 1, whereas outside counts from 0.
        m_error_text = "第" + std::to_string(outside + 1) + "轴超出运动范围, ";
        _logJointDump(seed, mapped.data(), turns.data(), true, solved, result);
        return -6;
    }
    out.data = result;
    return 0;
}

int ChainIkSolverPos_LMA::CartToJntNearest(const KDL::JntArray& seed, const GeneralizedFrame& target,
                                           KDL::JntArray& out) {
    if (m_num_joints != m_chain.getNrOfJoints()) return -13;
    if (m_num_joints != kArmJoints || seed.rows() != kArmJoints || out.rows() != kArmJoints) return -14;
    if (!FiniteInputs(seed, target.frame)) return kUndefinedValue;

    std::array<double, kArmJoints> mapped;
    // The turns are needed only for the log here; they do not enter the result.
    std::array<int, kArmJoints> turns;
    MapSeed(seed, mapped, turns);
    const JointVector start = Eigen::Map<const Eigen::Matrix<double, kArmJoints, 1>>(mapped.data());
    JointVector solved(kArmJoints);
    // The larger budget suits targets far from the seed, and there is no check on how far a joint
    // moves from it.
    const int code = _iterate(start, target.frame, solved, 7 * m_max_iter);
    if (code != 0) return code;

    JointVector result(kArmJoints);
    for (unsigned int j = 0; j < kArmJoints; ++j) {
        const double u = solved(j);
        if (u > KDL::PI) {
            // Removes as many whole turns as needed: 7 gives ceil(0.614) = 1 and becomes 0.717,
            // while -4 in the branch below becomes 2.283.
            result(j) = u - 2 * KDL::PI * std::ceil((u - KDL::PI) / (2 * KDL::PI));
        } else if (u < -KDL::PI) {
            result(j) = u - 2 * KDL::PI * std::floor((u + KDL::PI) / (2 * KDL::PI));
        } else {
            result(j) = u;
        }
    }
    if (_firstOutsideLimits(result) >= 0) {
        _logJointDump(seed, mapped.data(), turns.data(), true, solved, result);
        return -6;
    }
    out.data = result;
    return 0;
}

// Returns without printing when q does not match the chain's joint count.
void ChainIkSolverPos_LMA::display_jac(const KDL::JntArray& q) const {
    if (q.rows() != m_chain.getNrOfJoints()) return;
    KDL::Frame end;
    std::vector<KDL::Frame> roots, tips;
    // Has to run first, because compute_jacobian reads the frames it stores in roots and tips.
    compute_fwdpos(q.data, end, roots, tips);
    Eigen::MatrixXd jac;
    compute_jacobian(q.data, end, roots, tips, jac);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac);
    // A value near zero means that q is close to a singular position, where some direction of
    // motion is lost.
    std::cout << "Singular values : " << svd.singularValues().transpose() << "\n";
}

}  // namespace Model
