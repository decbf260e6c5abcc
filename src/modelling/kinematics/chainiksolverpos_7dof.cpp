// Entry points of the seven-joint solver: seeded solve, solve for requested
// configuration flags, nearest solution over all configurations, limits.
#include "modelling/kinematics/chainiksolverpos_7dof.h"

#include "modelling/conversions.h"
#include "modelling/kinematics/closed_form_ik.h"
#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Model {

namespace {

constexpr unsigned int kSevenAxisJoints = 7;
constexpr double kTwoPi = 6.283185307179586;
// Inner margin of the limit test of the seeded solve.
constexpr double kSolveLimitMargin = 1e-8;

// A NaN passes through ordinary comparisons unnoticed, so the solves test for it before they
// compare angles with limits.
bool HasNaN(const KDL::JntArray& q) {
    for (unsigned int i = 0; i < q.rows(); ++i) {
        if (std::isnan(q(i))) return true;
    }
    return false;
}

// Sign factor of a joint from its requested quarter-turn index: quarters 0-3
// are the non-negative half turn.
int SignFromFlag(int flag) { return (flag >= 0 && flag <= 3) ? 1 : -1; }

}  // namespace

// The link vectors are initialised from the four link lengths, so the lengths have to be declared
// before them in the class. fk must be non-null by the time CartToJnt runs, which calls straight
// through it.
ChainIkSolverPos_7dof::ChainIkSolverPos_7dof(std::string name, KDL::ChainFkSolverPos* fk, KDL::JntArray q_min,
                                             KDL::JntArray q_max, Model::RobDimensions dims)
    : m_name(std::move(name)),
      m_fk_solver(fk),
      m_q_min(std::move(q_min)),
      m_q_max(std::move(q_max)),
      m_d_bs(dims[5]),
      m_d_se(dims[8]),
      m_d_ew(dims[14]),
      m_d_wf(dims[20]),
      m_l_bs(0.0, 0.0, m_d_bs),
      m_l_se(0.0, -m_d_se, 0.0),
      m_l_ew(0.0, 0.0, m_d_ew),
      m_l_wf(0.0, 0.0, m_d_wf),
      m_dims(dims),
      m_work_seed(kSevenAxisJoints),
      m_work_solution(kSevenAxisJoints),
      m_work_out(kSevenAxisJoints) {
    m_joint_num = static_cast<int>(kSevenAxisJoints);
    // Limits of another length would be read out of bounds; a zero range
    // instead makes every solve refuse the target.
    if (m_q_min.rows() != kSevenAxisJoints || m_q_max.rows() != kSevenAxisJoints) {
        m_q_min = KDL::JntArray(kSevenAxisJoints);
        m_q_max = KDL::JntArray(kSevenAxisJoints);
    }
    // The shared limit helpers of the base read these; keep them in step.
    m_min_joint = m_q_min;
    m_max_joint = m_q_max;
}

ChainIkSolverPos_7dof::~ChainIkSolverPos_7dof() = default;

bool ChainIkSolverPos_7dof::OutsideLimits(const KDL::JntArray& q, double margin) const {
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) {
        if (!WithinLimitBand(q(i), m_q_min(i) + margin, m_q_max(i) - margin)) return true;
    }
    return false;
}

// Also prints m_work_seed and m_work_solution, so it is meaningful only after the current solve
// has filled both.
void ChainIkSolverPos_7dof::LogLimitFailure(const KDL::JntArray& q_init, const int (&turns)[7],
                                            const KDL::JntArray& solution) const {
    MODEL_LOG_ERROR("curJnt_origin = \n"
                    << GetStdVectorFromJntArray(q_init) << "\n"
                    << "AxisScope = \n"
                    << std::vector<double>(turns, turns + 7) << "\n"
                    << "curJntPose after map to -KDL::PI~KDL::PI = \n"
                    << GetStdVectorFromJntArray(m_work_seed) << "\n"
                    << "OutJointPose_temp = \n"
                    << GetStdVectorFromJntArray(m_work_solution) << "\n"
                    << "Limit = \n"
                    << GetStdVectorFromJntArray(m_q_min) << "\n"
                    << "~\n"
                    << GetStdVectorFromJntArray(m_q_max) << "\n"
                    << "OutJointPose = \n"
                    << GetStdVectorFromJntArray(solution) << "\n");
}

// Stays in the arm configuration of the seed: the signs are read from the seed's own pose and no
// other combination is tried. Intermediate results sit in the m_work_ members, so two calls on one
// object must not overlap. q_out is written after the last check and keeps its old values on
// failure.
int ChainIkSolverPos_7dof::CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target,
                                     KDL::JntArray& q_out) {
    if (q_init.rows() != kSevenAxisJoints || q_out.rows() != kSevenAxisJoints) return -1;
    if (IsSingular(q_init)) return -8;

    int turns[kSevenAxisJoints];
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) {
        // Separates the seed into an angle within one turn and a count of whole turns, which are
        // added back after solving.
        m_work_seed(i) = closed_form::Wrap(q_init(i), &turns[i]);
    }

    KDL::Frame seed_pose = KDL::Frame::Identity();
    m_fk_solver->JntToCart(m_work_seed, seed_pose, -1);
    Conf_Velmo conf;
    double seed_psi = 0.0;
    if (!Solve_CurPsi_Conf(m_work_seed, seed_pose, conf, seed_psi)) return -2;

    Q4_ABC abc;
    const int status = Compute_Q4_ABC(target.frame, conf, abc);
    if (status != 0) return status;

    // The arm angle comes from target.psi; the seed's own psi computed above is not used.
    Solve_Jnt(m_work_seed, conf, target.psi, abc, m_work_solution);
    if (HasNaN(m_work_solution)) return -3;

    // Give every joint back the seed's whole turns, going the short way round
    // where the solution crossed +-pi.
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) {
        const double v = m_work_solution(i);
        const double d = v - m_work_seed(i);
        const double base = kTwoPi * turns[i];
        // A seed of 3.2 wraps to about -3.083 with one turn counted. A solution of 3.1 then
        // differs by about 6.183, more than pi, so the turn is taken off again and the output is
        // 3.1, just 0.1 from the seed.
        if (std::fabs(d) < KDL::PI / 2) {
            m_work_out(i) = v + base;
        } else if (d > KDL::PI) {
            m_work_out(i) = v + base - kTwoPi;
        } else if (d < -KDL::PI) {
            m_work_out(i) = v + base + kTwoPi;
        } else {
            // A change from a quarter to half a turn is refused as too large a jump. The code
            // tells whether the seed carried whole turns (-4) or not (-5).
            return turns[i] != 0 ? -4 : -5;
        }
    }

    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) {
        if (!WithinLimitBand(m_work_out(i), m_q_min(i) + kSolveLimitMargin, m_q_max(i) - kSolveLimitMargin)) {
            LogLimitFailure(q_init, turns, m_work_out);
            m_error_text = "第" + std::to_string(i + 1) + "轴超出运动范围, ";
            return -6;
        }
    }
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) q_out(i) = m_work_out(i);
    return 0;
}

int ChainIkSolverPos_7dof::CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf,
                                             KDL::JntArray& q_out) {
    if (q_out.rows() != kSevenAxisJoints) return -1;
    Conf_Velmo velmo;
    // Each sign keeps just the half turn that a flag names, so the solved joints are compared with
    // the full flags further down.
    velmo.gc2 = SignFromFlag(conf.cf2);
    velmo.gc4 = SignFromFlag(conf.cf4);
    velmo.gc6 = SignFromFlag(conf.cf6);

    const double references[2] = {-15.0, 15.0};
    KDL::JntArray candidates[2] = {KDL::JntArray(kSevenAxisJoints), KDL::JntArray(kSevenAxisJoints)};
    bool valid[2] = {false, false};
    double score[2] = {0.0, 0.0};
    // The two references are tried independently; a failed step leaves that attempt invalid
    // without ending the search.
    for (int attempt = 0; attempt < 2; ++attempt) {
        velmo.theta2_ref = references[attempt];
        Q4_ABC abc;
        if (Compute_Q4_ABC(target.frame, velmo, abc) != 0) continue;
        KDL::JntArray& candidate = candidates[attempt];
        Solve_Jnt(velmo, target.psi, abc, candidate);
        if (HasNaN(candidate)) continue;
        if (!ConfJudgeInternal(candidate, conf)) continue;
        if (OutsideLimits(candidate, 0.0)) continue;
        valid[attempt] = true;
        // Sums the distances to the upper limits alone, over all seven joints.
        for (unsigned int i = 0; i < kSevenAxisJoints; ++i) score[attempt] += std::fabs(m_q_max(i) - candidate(i));
    }

    int chosen;
    if (valid[0] && valid[1]) {
        // The smaller sum wins, which is the candidate lying closer to its upper limits. Sums of 9
        // and 11 choose attempt 0; equal sums choose attempt 1.
        chosen = score[1] > score[0] ? 0 : 1;
    } else if (valid[0] || valid[1]) {
        chosen = valid[0] ? 0 : 1;
    } else {
        MODEL_LOG_ERROR("res[0] == false and res[1] == false");
        return -1;
    }
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) q_out(i) = candidates[chosen](i);
    return 0;
}

// Tries the sixteen combinations of three signs and two references and keeps the candidate with
// the smallest distance to q_init. Unlike CartToJnt it does not tie the result to the seed's
// configuration.
int ChainIkSolverPos_7dof::CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target,
                                            KDL::JntArray& q_out) {
    if (q_init.rows() != kSevenAxisJoints || q_out.rows() != kSevenAxisJoints) return -1;

    // The starting score is also a ceiling: a candidate scoring 100 or more is not taken. Index 16
    // lies past the loop's range and marks that nothing was found.
    double best_score = 100.0;
    int best_index = 16;
    double check_psi = 0.0;
    KDL::JntArray candidate(kSevenAxisJoints);
    KDL::JntArray variant(kSevenAxisJoints);
    KDL::JntArray best(kSevenAxisJoints);
    for (int j = 0; j < 16; ++j) {
        Conf_Velmo conf;
        // The bits of j select the combination. For j = 5, binary 0101, gc2 is -1, gc4 is 1, gc6
        // is -1 and the reference is 15.
        conf.gc2 = j < 8 ? -1 : 1;
        conf.gc4 = (j & 4) != 0 ? 1 : -1;
        conf.gc6 = (j & 2) != 0 ? 1 : -1;
        conf.theta2_ref = (j & 1) != 0 ? 15.0 : -15.0;

        Q4_ABC abc;
        // A failure here ends the whole search, whatever earlier combinations gave, whereas
        // CartToJntWithConf goes on to its next attempt.
        if (Compute_Q4_ABC(target.frame, conf, abc) != 0) return -8;
        Solve_Jnt(conf, target.psi, abc, candidate);
        if (HasNaN(candidate)) continue;
        // Reads psi back from the solved joints and drops a candidate that misses the requested
        // value by more than 1e-4.
        GetCurPsi(candidate, check_psi);
        if (std::fabs(check_psi - target.psi) > 1e-4) continue;
        if (OutsideLimits(candidate, 0.0)) continue;

        double score = 0.0;
        SolveDistance_BetweenTwo(candidate, q_init, score);
        // Joint 7 may take another turn toward the seed where its limits allow.
        const double q7 = candidate(6);
        // The better upward turn is just noted at first, because candidate must stay unchanged
        // until the downward turn has been compared too.
        bool plus_noted = false;
        variant = candidate;
        variant(6) = q7 + kTwoPi;
        // The other six joints have already passed their limits and do not change, so joint 7
        // alone is tested again.
        if (m_q_min(6) < variant(6) && variant(6) < m_q_max(6)) {
            double d = 0.0;
            SolveDistance_BetweenTwo(variant, q_init, d);
            if (d < score) {
                score = d;
                plus_noted = true;
            }
        }
        variant(6) = q7 - kTwoPi;
        double d_minus = 0.0;
        const bool minus_inside = m_q_min(6) < variant(6) && variant(6) < m_q_max(6);
        if (minus_inside) SolveDistance_BetweenTwo(variant, q_init, d_minus);
        // score already includes any gain from the upward turn, so the downward turn has to beat
        // both earlier options. With limits of -6 and 6 and q7 = -3.0, the upward variant is about
        // 3.283, and the downward one, about -9.283, is ruled out.
        if (minus_inside && d_minus < score) {
            score = d_minus;
            candidate(6) = q7 - kTwoPi;
        } else if (plus_noted) {
            candidate(6) = q7 + kTwoPi;
        }

        // The strict comparison lets the earlier combination win a tie.
        if (best_score > score) {
            best_score = score;
            best_index = j;
            best = candidate;
        }
    }
    if (best_index == 16) return -1;
    for (unsigned int i = 0; i < kSevenAxisJoints; ++i) q_out(i) = best(i);
    return 0;
}

bool ChainIkSolverPos_7dof::SetJntLimit(KDL::JntArray lower, KDL::JntArray upper) {
    if (lower.rows() != m_q_min.rows() || upper.rows() != m_q_max.rows()) return false;
    if (lower.rows() != kSevenAxisJoints) return false;
    m_q_min = std::move(lower);
    m_q_max = std::move(upper);
    // Joint 4 is held to half a turn either way, so a requested range of -3.5 to 3.5 is stored as
    // -pi to pi. The base class copies are taken afterwards so that they carry the clipped values.
    m_q_min(3) = std::max(m_q_min(3), -KDL::PI);
    m_q_max(3) = std::min(m_q_max(3), KDL::PI);
    m_min_joint = m_q_min;
    m_max_joint = m_q_max;
    return true;
}

// A pose alone does not fix all seven joints, and the solves above take psi in addition. This form
// reports -1 and leaves the list unchanged.
int ChainIkSolverPos_7dof::InverseKinematics(const KDL::Frame&, std::vector<AnglesData>&) { return -1; }

void ChainIkSolverPos_7dof::GetTarFeasiblePsiRegion(const KDL::JntArray&, const KDL::Frame&, Model::Interval&) {}

}  // namespace Model
