/*
 * Solves a six-joint arm with a sideways wrist offset in closed form. The entry points for target
 * frames feed one core solver, which finds joint 1 from the wrist point, then joint 5, joint 6,
 * the elbow pair of joints 2 and 3, and last joint 4, because later steps use the angles found
 * earlier. From the resulting candidates, NearestSolution takes the one closest to a seed, while
 * CartToJntWithConf first moves the flagged joints into the turns asked for and then compares
 * flags. The dimension record and the joint limits are base class members shared by these paths.
 */
#include "modelling/kinematics/chainiksolverpos_ur.h"

#include <algorithm>
#include <cmath>

#include "modelling/kinematics/closed_form_ik.h"

namespace Model {
namespace {

constexpr unsigned int kUrJoints = 6;
constexpr unsigned int kUrMaxSolutions = 8;
constexpr int kUrFlaggedJoints[3] = {1, 4, 6};
constexpr double kTiny = 1e-10;
// Lets a ratio overshoot 1 by 1e-10, so that rounding at the very edge of reach does not reject a
// target.
constexpr double kReachSlack = 1.0000000001;
constexpr double kNearestLimitMargin = 1e-8;

// d6 keeps the sign of its record entry and d4 can come out negative; the other lengths are
// magnitudes. The sign of d6 later selects the formula for joint 1.
struct UrGeometry {
    double d1, a2, a3, d4, d5, d6;
    double a2_sq, a3_sq;  // squares of the signed record entries
};

UrGeometry UrGeometryOf(const RobDimensions& d) {
    UrGeometry g;
    g.d1 = std::fabs(d[5]);
    g.a2 = std::fabs(d[8]);
    g.a3 = std::fabs(d[11]);
    g.d6 = d[18];
    g.d4 = ChainIkSolverPos_UR::WristOffset(d);
    g.d5 = std::fabs(d[17]);
    g.a2_sq = d[8] * d[8];
    g.a3_sq = d[11] * d[11];
    return g;
}

// Into [0, 2 pi): tiny magnitudes become exactly 0.
double ZeroToTwoPi(double x, double tiny) {
    if (std::fabs(x) < tiny) return 0.0;
    // Adds at most one turn, so x must not lie below -2 pi: -pi/2 becomes 3 pi/2, but -3 pi would
    // only become -pi. Values of 2 pi and above pass unchanged.
    return x < 0.0 ? x + 2.0 * KDL::PI : x;
}

// Into [0, 2 pi]; 2 pi itself stays.
double WrapZeroTwoPi(double x) {
    const double two_pi = 2.0 * KDL::PI;
    // Positive whole turns end at 2 pi, not at 0: 4 pi gives ceil(1) = 1 and so 2 pi, while 5 pi
    // gives ceil(1.5) = 2 and so pi.
    if (x >= two_pi) return x - two_pi * std::ceil((x - two_pi) / two_pi);
    // Negative whole turns end at 0 instead; -pi/2 gives floor(-0.25) = -1 and so 3 pi/2.
    if (x < 0.0) return x - two_pi * std::floor(x / two_pi);
    return x;
}

}  // namespace

double ChainIkSolverPos_UR::WristOffset(const Model::RobDimensions& d) {
    return d[18] >= 0.0 ? std::fabs(d[3]) - std::fabs(d[9]) + std::fabs(d[12])
                        : std::fabs(d[9]) + std::fabs(d[12]) - std::fabs(d[3]);
}

ChainIkSolverPos_UR::ChainIkSolverPos_UR(const Model::RobDimensions& dims, KDL::JntArray q_min, KDL::JntArray q_max) {
    _configureClosedForm(dims, q_min, q_max, kUrJoints);
}

ChainIkSolverPos_UR::~ChainIkSolverPos_UR() = default;

int ChainIkSolverPos_UR::CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) {
    return NearestSolution(q_init, target.frame, q_out);
}

void ChainIkSolverPos_UR::_solve(const KDL::Rotation& R, const KDL::Vector& p, Variant variant,
                                 std::vector<AnglesData>& out) const {
    const UrGeometry g = UrGeometryOf(m_rob_dimensions);
    // Without these links the closed form divides by zero: no solution.
    if (g.d6 == 0.0 || g.a2 == 0.0 || g.a3 == 0.0) return;
    if (!IsRigidPose(KDL::Frame(R, p))) return;
    const double pi = KDL::PI;

    // Wrist point: the origin moved back along the tool axis.
    const double K = p.x() - g.d6 * R(0, 0);
    const double L = p.y() - g.d6 * R(1, 0);

    const double s = std::sqrt(K * K + L * L);
    // The wrist point can't come nearer to the joint 1 axis than the offset. With d4 = 0.11, s =
    // 0.22 gives ratio 0.5 and alpha = 60 degrees, while s = 0.10 gives 1.1 and no solution.
    double ratio = g.d4 / s;
    if (!(std::fabs(ratio) < kReachSlack) && !(std::fabs(s - g.d4) < 1e-16)) return;
    // The first test also covers s and d4 both being 0, where the ratio is NaN; setting it to 1
    // makes alpha 0.
    if (std::fabs(s - g.d4) < 1e-16 || ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;  // within the slack below -1
    const double alpha = std::acos(ratio);
    const double beta = std::atan2(L, K);
    double q1a, q1b;
    // Both choices put the wrist point at d4 along the joint 2 axis (cos q1, sin q1), or at -d4
    // when d6 is negative. The sign of d4 in Q below has to follow the same case.
    if (g.d6 > 0.0) {
        q1a = beta + alpha;
        q1b = beta - alpha;
    } else {
        q1a = beta - alpha + pi;
        q1b = beta + alpha - pi;
    }
    // The sums lie within [-2 pi, 2 pi], so one added turn is enough.
    q1a = ZeroToTwoPi(q1a, kTiny);
    q1b = ZeroToTwoPi(q1b, kTiny);

    // One choice of joint 1 with its two wrist angles. The fields from q5a to s5a are set only
    // when usable is true.
    struct Shoulder {
        double q1, c1, s1, q5a, q5b, c5, s5a;
        bool usable;
    };
    Shoulder shoulders[2];
    const double q1s[2] = {q1a, q1b};
    for (int i = 0; i < 2; ++i) {
        Shoulder& sh = shoulders[i];
        sh.q1 = q1s[i];
        sh.c1 = std::cos(sh.q1);
        sh.s1 = std::sin(sh.q1);
        double Q = sh.c1 * p.x() + sh.s1 * p.y();
        // Removing the wrist offset leaves d6 times the tool axis's component along the joint 2
        // axis, so r below is cos q5.
        Q = g.d6 > 0.0 ? Q - g.d4 : Q + g.d4;
        const double r = Q / g.d6;
        // At |r| = 1 the axis of joint 6 is parallel to those of joints 2 to 4, and q6 can't be
        // separated from their sum. Such a shoulder yields no candidates.
        sh.usable = std::fabs(r) <= kReachSlack && std::fabs(std::fabs(r) - 1.0) > kTiny;
        if (sh.usable) {
            sh.q5a = std::acos(r);
            sh.q5b = 2.0 * pi - sh.q5a;
            // cos and sin of q5a (in [0, pi]) without further trigonometry; q5b
            // shares the cosine and has the opposite sine.
            sh.c5 = r;
            sh.s5a = std::sqrt(std::max(0.0, 1.0 - r * r));
        }
    }
    // With alpha = 0 both choices of joint 1 can coincide; the second is dropped so that its
    // candidates aren't listed twice.
    if (shoulders[1].usable && shoulders[1].q1 == shoulders[0].q1 && shoulders[0].usable) shoulders[1].usable = false;

    for (const Shoulder& sh : shoulders) {
        if (!sh.usable) continue;
        const double c1 = sh.c1, s1 = sh.s1;
        const double wrists[2] = {sh.q5a, sh.q5b};
        const int wrist_count = sh.q5b != sh.q5a ? 2 : 1;
        for (int w = 0; w < wrist_count; ++w) {
            const double q5 = wrists[w];
            const double s5 = w == 0 ? sh.s5a : -sh.s5a;
            const double c5 = sh.c5;
            if (std::fabs(s5) < kTiny) continue;

            // Both arguments of the arc tangent carry the factor sin q5. Its sign must be
            // restored, or q6 would be half a turn off for the second wrist.
            const double h = s5 > kTiny ? 1.0 : -1.0;
            double q6 = std::atan2(h * (c1 * R(0, 2) + s1 * R(1, 2)), -h * (c1 * R(0, 1) + s1 * R(1, 1)));
            // The sine and cosine are taken after this snap, so joints 2 to 4 are solved for the
            // q6 that is returned.
            q6 = ZeroToTwoPi(q6, 1e-5);
            const double c6 = std::cos(q6);
            const double s6 = std::sin(q6);

            // X and Y are the horizontal and vertical position, in the arm plane and seen from the
            // shoulder, of the point left after taking d6 and d5 off the target. D is its squared
            // distance.
            const double X =
                (g.d5 * (R(0, 2) * c6 + R(0, 1) * s6) - K) * s1 + (L - g.d5 * (R(1, 2) * c6 + R(1, 1) * s6)) * c1;
            const double Y = p.z() - g.d1 - g.d6 * R(2, 0) - g.d5 * (R(2, 1) * s6 + R(2, 2) * c6);
            const double D = X * X + Y * Y;

            // Law of cosines for the elbow: links 0.5 and 0.4 with D = 0.61 give (0.61 - 0.25 -
            // 0.16) / 0.4 = 0.5, so q3 is 60 degrees.
            double c3 = (D - g.a2_sq - g.a3_sq) / (2.0 * g.a2 * g.a3);
            // Close to a stretched or folded arm, rounding could push the cosine past 1 and make
            // acos return NaN, so it is set to exactly 1 or -1 here.
            if (std::fabs(std::fabs(c3) - 1.0) < 4e-9) {
                if (c3 > kTiny) {
                    c3 = 1.0;
                } else if (c3 < -kTiny) {
                    c3 = -1.0;
                }
            } else if (std::fabs(c3) > kReachSlack) {
                continue;
            }
            const double q3a = std::acos(c3);
            const double q3b = variant == Variant::ZeroToTwoPi ? 2.0 * pi - q3a : -q3a;
            // The two elbows coincide at 0 in the Wrapped variant and at pi in ZeroToTwoPi; then
            // one candidate is stored.
            const bool two_elbows = q3a != q3b;

            const double sin3 = std::sqrt(std::max(0.0, 1.0 - c3 * c3));  // q3a in [0, pi]
            // Sine rule: b is the sine of the angle at the shoulder between the first link and the
            // line to the point (X, Y).
            const double b = g.a3 * sin3 / std::sqrt(D);
            if (std::fabs(b) >= kReachSlack) continue;
            // A positive turn about x tilts the upright link towards negative X, hence the minus
            // sign.
            double phi = std::atan2(-X, Y);
            if (std::fabs(phi) < kTiny) phi = 0.0;
            double psi;
            if (std::fabs(std::fabs(b) - 1.0) < kTiny) {
                psi = sin3 > kTiny ? std::asin(1.0) : (sin3 < -kTiny ? std::asin(-1.0) : 0.0);
            } else {
                psi = std::asin(b);
            }
            double q2a, q2b;
            if (std::fabs(psi) < kTiny) {
                q2a = q2b = phi;
            } else {
                // q2a belongs to q3a and q2b to q3b. Swapping the pairs would bend the elbow away
                // from the target.
                q2a = phi - psi;
                q2b = phi + psi;
            }
            if (variant == Variant::Wrapped) {
                q2a = closed_form::Wrap(q2a);
                q2b = closed_form::Wrap(q2b);
            }

            // G and F are the sine and cosine of q2 + q3 + q4, the pitch that the target demands
            // of the three parallel joints.
            const double G = R(2, 1) * c5 * c6 + s5 * R(2, 0) - c5 * R(2, 2) * s6;
            const double F = s5 * (R(1, 0) * c1 - R(0, 0) * s1) + c5 * c6 * (R(1, 1) * c1 - R(0, 1) * s1) -
                             c5 * s6 * (R(1, 2) * c1 - R(0, 2) * s1);
            const double C = std::cos(q2a + q3a);
            const double S = std::sin(q2a + q3a);
            // Subtracts q2 + q3 from that pitch without leaving the sine and cosine: a total of 90
            // degrees with q2 + q3 = 30 gives n = 0.866 and m = 0.5, so q4 = 60 degrees.
            const double n = C * G - S * F;
            const double m = C * F + S * G;
            // Turning (F, G) keeps its length, so this one test serves both elbows.
            if (std::fabs(n) < kTiny && std::fabs(m) < kTiny) continue;
            double q4a = std::atan2(n, m);
            const double Cb = std::cos(q2b + q3b);
            const double Sb = std::sin(q2b + q3b);
            double q4b = std::atan2(G * Cb - F * Sb, Sb * G + Cb * F);

            if (variant == Variant::ZeroToTwoPi) {
                q2a = ZeroToTwoPi(q2a, kTiny);
                q2b = ZeroToTwoPi(q2b, kTiny);
                q4a = ZeroToTwoPi(q4a, kTiny);
                q4b = ZeroToTwoPi(q4b, kTiny);
            }
            out.push_back(AnglesData{{sh.q1, q2a, q3a, q4a, q5, q6}});
            if (two_elbows) out.push_back(AnglesData{{sh.q1, q2b, q3b, q4b, q5, q6}});
        }
    }
}

int ChainIkSolverPos_UR::InverseKinematicsNew(const KDL::Frame& target, std::vector<AnglesData>& solutions) const {
    solutions.reserve(solutions.size() + kUrMaxSolutions);
    _solve(target.M, target.p, Variant::ZeroToTwoPi, solutions);
    return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_UR::InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) {
    const std::size_t before = solutions.size();
    solutions.reserve(before + kUrMaxSolutions);
    // Columns: the target's z axis, its y axis and its negated x axis.
    const KDL::Rotation tool_x = target.M * KDL::Rotation::RotY(KDL::PI / 2).Inverse();
    _solve(tool_x, target.p, Variant::Wrapped, solutions);
    if (solutions.size() != before) {
        // _solve leaves q1, q5 and q6 in [0, 2 pi] even when Wrapped. The loop covers the whole
        // list, so entries the caller already had in it are wrapped too.
        for (AnglesData& candidate : solutions) {
            for (double& angle : candidate.angles) angle = closed_form::WrapSnap(angle);
        }
    }
    return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_UR::ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) {
    if (q.rows() < kUrJoints) return -1;
    if (std::fabs(std::sin(q(4))) < kTiny) return -1;
    // These flags use the joint values with their turns, whereas cfx below uses copies wrapped
    // into one turn.
    const int cf1 = closed_form::QuarterTurnIndex(closed_form::Snap(q(0)));
    const int cf4 = closed_form::QuarterTurnIndex(closed_form::Snap(q(4)));
    const int cf6 = closed_form::QuarterTurnIndex(closed_form::Snap(q(5)));
    const double a1 = WrapZeroTwoPi(q(0));
    const double a3 = WrapZeroTwoPi(q(2));
    const double a5 = WrapZeroTwoPi(q(4));
    const double d6 = UrGeometryOf(m_rob_dimensions).d6;
    const KDL::Vector w = target.p - d6 * target.M.UnitZ();
    unsigned int cfx = 0;
    // With q1 = 0 and w.y = -0.3 the expression is 0.3, which adds 4; q3 = 30 and q5 = 90 degrees
    // then make cfx 7.
    if (std::sin(a1) * w.x() - std::cos(a1) * w.y() > 0.0) cfx += 4;
    // Joint 3 at 0 counts here, but at 2 pi it does not, as the wrap keeps 2 pi.
    if (0.0 <= a3 && a3 <= KDL::PI) cfx += 2;
    if (a5 < KDL::PI) cfx += 1;
    conf.cfx = cfx;
    conf.cf1 = cf1;
    conf.cf4 = cf4;
    conf.cf6 = cf6;
    return 0;
}

int ChainIkSolverPos_UR::NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) {
    if (q_init.rows() < kUrJoints || q_out.rows() < kUrJoints || !AllFinite(q_init, kUrJoints)) return -1;
    const closed_form::SeedTurns seed = closed_form::SplitSeed(q_init, kUrJoints);
    std::vector<AnglesData> solutions;
    if (InverseKinematics(target, solutions) < 1) return -1;

    const AnglesData& nearest = solutions[closed_form::NearestCandidate(solutions, seed, kUrJoints)];
    // Filled and checked before q_out is touched, so a refused solution leaves the caller's array
    // as it was.
    double result[kUrJoints];
    if (closed_form::KeepSeedTurns(nearest, seed, kUrJoints, m_max_joint_step, result) < kUrJoints) return -1;
    for (unsigned int i = 0; i < kUrJoints; ++i) {
        // A joint without a stored limit counts as outside.
        if (!LimitsCover(i + 1) ||
            !WithinLimitBand(result[i], m_min_joint(i) - kNearestLimitMargin, m_max_joint(i) + kNearestLimitMargin)) {
            NotifyJointOutOfLimit(i);
            return -2;
        }
    }
    for (unsigned int i = 0; i < kUrJoints; ++i) q_out(i) = result[i];
    return 0;
}

int ChainIkSolverPos_UR::CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) {
    if (q_out.rows() < kUrJoints) return -1;
    std::vector<AnglesData> solutions;
    if (InverseKinematics(target.frame, solutions) < 1) return -2;
    for (AnglesData& candidate : solutions) {
        // Must come before the flags and limits are evaluated, since both depend on the turn a
        // joint stands in.
        for (int joint : kUrFlaggedJoints) InitConfAngleProcess(conf, joint, candidate);
    }

    // Unless limits for six joints are stored, the predicate below rejects every candidate and the
    // call ends with -1.
    const bool limits_known = LimitsCover(kUrJoints);
    std::vector<ConfData> flags;
    std::vector<int> indices;
    closed_form::FlagCandidates(
        *this, target.frame, solutions, kUrJoints, conf.cfx,
        [&](const double* angles) {
            return limits_known && closed_form::WithinLimits(m_min_joint, m_max_joint, angles, kUrJoints);
        },
        flags, indices);
    if (indices.empty()) return -1;
    const int winner = closed_form::SelectByFlags(indices, flags, conf, kUrFlaggedJoints, m_conf_flag_tolerance);
    if (winner < 0) return -1;
    closed_form::CopyJoints(solutions[static_cast<std::size_t>(winner)], kUrJoints, q_out);
    return 0;
}

void ChainIkSolverPos_UR::InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles) const {
    // Flag cf4 belongs to joint 5 on this arm.
    int flag = 0;
    switch (joint) {
        case 1:
            flag = conf.cf1;
            break;
        case 4:
            flag = conf.cf4;
            break;
        case 6:
            flag = conf.cf6;
            break;
        default:
            return;
    }
    // Joint value 4 selects index 4, which is joint 5; 1 and 6 select indices 0 and 5.
    const int angle_index = joint == 4 ? 4 : joint - 1;
    closed_form::MoveIntoFlagTurn(flag, angles.angles[angle_index]);
}

int ChainIkSolverPos_UR::ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                          const ConfData& conf, int joint, std::vector<int>& out) const {
    // For another joint, out stays as it is and its present size is returned.
    if (joint != 1 && joint != 4 && joint != 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

int ChainIkSolverPos_UR::ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                             const ConfData& conf, int joint, std::vector<int>& out) const {
    if (joint < 1 || joint > 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

}  // namespace Model
