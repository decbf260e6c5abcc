// Arm-angle core of the seven-joint solver: the coefficients of every joint
// as a function of the arm angle, the joints at a given arm angle, and the arm
// angle and configuration of given joints.
#include "modelling/kinematics/chainiksolverpos_7dof.h"

#include "modelling/kinematics/closed_form_ik.h"
#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>
#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace Model {

namespace {

using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;

// Rotations built from sin and cos as computed (cos(pi/2) stays the inexact
// floating-point value), so the coefficients come out identical however the
// pose was produced.
Mat3 RotX(double a) {
    const double s = std::sin(a), c = std::cos(a);
    Mat3 r;
    r << 1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c;
    return r;
}

Mat3 RotZ(double a) {
    const double s = std::sin(a), c = std::cos(a);
    Mat3 r;
    r << c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0;
    return r;
}

// Copied entry by entry because KDL keeps a rotation row by row while an Eigen matrix is
// column-major by default; a raw memory copy would yield the transpose.
Mat3 ToEigen(const KDL::Rotation& r) {
    Mat3 m;
    m << r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2);
    return m;
}

Vec3 ToEigen(const KDL::Vector& v) { return Vec3(v.x(), v.y(), v.z()); }

// Orientation of the joint-3 frame of the reference arm (q3 = 0).
Mat3 ReferenceShoulder(double theta1, double theta2) {
    // The adjacent Rx(pi/2) Rx(-pi/2) cancel except for rounding. They stay so that this product
    // equals ActualShoulder with q3 = 0, rounding included.
    return RotZ(theta1) * RotX(-KDL::PI / 2) * RotZ(theta2) * RotX(KDL::PI / 2) * RotX(-KDL::PI / 2);
}

// Actual orientation of that frame for joints q1..q3.
Mat3 ActualShoulder(double q1, double q2, double q3) {
    return RotZ(q1) * RotX(-KDL::PI / 2) * RotZ(q2) * RotX(KDL::PI / 2) * RotZ(q3) * RotX(-KDL::PI / 2);
}

// Matrix of the cross product: Skew(u) v = u x v. For a unit u, -Skew(u)^2 is the projection onto
// the plane normal to u.
Mat3 Skew(const Vec3& u) {
    Mat3 s;
    s << 0.0, -u.z(), u.y(), u.z(), 0.0, -u.x(), -u.y(), u.x(), 0.0;
    return s;
}

double SignOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

using closed_form::kSingularMiddleJoint;
using closed_form::kSumBand;
// Largest jump of joint 1 (or 5) from the seed before the other branch of
// the group is taken.
constexpr double kBranchFlip = 1.5;

// One group (joints 1-3 or 5-7) at one arm angle: the cosine of the middle
// joint and the atan2 arguments of the first joint, the third joint and the
// sum of the two.
struct GroupTerms {
    // Up to rounding x^2 + n1^2 + d1^2 = 1, as the three are one column of a rotation. The outer
    // pairs shrink with the sine of the middle joint, while ns and ds carry the factor 1 + x and
    // stay large where that sine vanishes.
    double x;
    double n1, d1;
    double n3, d3;
    double ns, ds;
};

struct GroupAngles {
    double first, middle, third;
};

double Linear(double a, double b, double c, double s, double co) { return a * s + b * co + c; }

GroupTerms ShoulderTerms(const Q4_ABC& k, double s, double c) {
    // The values must follow the field order of GroupTerms, numerator before denominator; all are
    // doubles, so a swapped pair would still compile.
    return {Linear(k.a2, k.b2, k.c2, s, c),         Linear(k.an1, k.bn1, k.cn1, s, c),
            Linear(k.ad1, k.bd1, k.cd1, s, c),      Linear(k.an3, k.bn3, k.cn3, s, c),
            Linear(k.ad3, k.bd3, k.cd3, s, c),      Linear(k.ans13, k.bns13, k.cns13, s, c),
            Linear(k.ads13, k.bds13, k.cds13, s, c)};
}

GroupTerms WristTerms(const Q4_ABC& k, double s, double c) {
    return {Linear(k.a6, k.b6, k.c6, s, c),         Linear(k.an5, k.bn5, k.cn5, s, c),
            Linear(k.ad5, k.bd5, k.cd5, s, c),      Linear(k.an7, k.bn7, k.cn7, s, c),
            Linear(k.ad7, k.bd7, k.cd7, s, c),      Linear(k.ans57, k.bns57, k.cns57, s, c),
            Linear(k.ads57, k.bds57, k.cds57, s, c)};
}

// The group on one branch; the flipped branch reverses the middle joint and
// turns the outer ones by half a turn. The middle joint comes from both its
// sine and cosine: acos of a cosine near 1 loses half the digits.
GroupAngles Branch(const GroupTerms& t, int sign, bool flip) {
    const double middle = std::atan2(std::hypot(t.n1, t.d1), t.x);
    const double f = flip ? -1.0 : 1.0;
    GroupAngles g;
    g.first = std::atan2(f * t.n1, f * t.d1);
    g.middle = f * sign * middle;
    // For a small middle joint n3 and d3 are mostly rounding noise, so the third joint is the
    // pose's sum less the first joint, which must be set before. The sum holds on both branches: a
    // flip turns both outer joints by half a turn, together a whole one.
    g.third = middle < kSumBand ? closed_form::Wrap(std::atan2(t.ns, t.ds) - g.first) : std::atan2(f * t.n3, f * t.d3);
    return g;
}

// The branch nearer the seed; at a singular group the outer joints' split
// moves toward the seed.
GroupAngles SeededGroup(const GroupTerms& t, int sign, double seed_first, double seed_third,
                        const closed_form::JointBand& first_band, const closed_form::JointBand& third_band) {
    // Only the first joint decides. With the unflipped angle at 1.0 and the seed at -1.0 the jump
    // is 2.0, so the flip is taken and the joint becomes 1.0 - pi = -2.14, only 1.14 from the
    // seed.
    const bool flip = std::fabs(std::atan2(t.n1, t.d1) - seed_first) > kBranchFlip;
    GroupAngles g = Branch(t, sign, flip);
    if (std::fabs(g.middle) < kSingularMiddleJoint) {
        closed_form::HoldSeedAcrossSingularPair(g.middle, seed_first, seed_third, first_band, third_band, g.first,
                                                g.third);
    }
    return g;
}

}  // namespace

KDL::Vector ChainIkSolverPos_7dof::ShoulderToWrist(const KDL::Frame& pose) const {
    // The flange offset is fixed in the flange frame and has to be turned by pose.M first; the
    // base offset is subtracted as it stands.
    return pose.p - m_l_bs - pose.M * m_l_wf;
}

int ChainIkSolverPos_7dof::Compute_Q4_ABC(const KDL::Frame& target, const Conf_Velmo& conf, Q4_ABC& out) {
    if (!IsRigidPose(target)) return -9;
    const KDL::Vector x_sw = ShoulderToWrist(target);
    const double dist = x_sw.Norm();
    const Vec3 u = ToEigen(x_sw) / dist;

    // Law of cosines with q4 = 0 for the stretched arm. Two links of 0.4 and a distance of 0.4
    // give (0.16 - 0.32) / 0.32 = -0.5, an elbow angle of 120 degrees.
    const double c4 = (dist * dist - m_d_se * m_d_se - m_d_ew * m_d_ew) / (2.0 * m_d_se * m_d_ew);
    // The cosine falls as |q4| grows to pi, so a limit whose cosine is at or above c4 has been
    // reached or passed. Either limit is enough to reject, whichever sign gc4 asks for.
    if (std::cos(m_q_max(3)) >= c4 || std::cos(m_q_min(3)) >= c4) {
        m_error_text = "第4轴超出运动范围, ";
        return -7;
    }
    // With the elbow straight or fully folded, shoulder, elbow and wrist lie on one line and span
    // no arm plane, so psi has no meaning.
    if (std::fabs(std::fabs(c4) - 1.0) < 1e-11) return -8;

    Q4_ABC abc;
    abc.q4 = conf.gc4 * std::acos(c4);

    const double s4 = std::sin(abc.q4);
    const double cos4 = std::cos(abc.q4);
    // Wrist seen from the shoulder in the reference arm plane at theta2 = 0: w along the upper
    // arm, up across it. Their hypotenuse is the shoulder-wrist distance again.
    const double up = -m_d_ew * s4;
    const double w = m_d_se + m_d_ew * cos4;
    const double reach = std::sqrt(up * up + w * w);
    const double k = x_sw.z() / reach;

    const double base = std::atan2(up, w);
    // Both angles put the wrist at the height x_sw.z(). With links of 0.4, q4 = pi/2 and height 0,
    // base is -pi/4 and the candidates are pi/4 and -3 pi/4: the same wrist reached forwards or
    // over the back.
    const double theta2a = base + std::acos(k);
    const double theta2b = base - std::acos(k);
    const double r = conf.theta2_ref;
    double theta2;
    if (r < -10.0) {
        theta2 = theta2a;
    } else if (r > 10.0) {
        theta2 = theta2b;
    } else {
        theta2 = std::fabs(theta2a - r) < std::fabs(theta2b - r) ? theta2a : theta2b;
    }

    // Signed horizontal distance of the wrist in the reference plane. When negative, the arm leans
    // backwards and theta1 must point away from the wrist; near zero the wrist is on the vertical
    // axis and its direction is undefined.
    const double g = w * std::sin(theta2) - up * std::cos(theta2);
    double theta1;
    if (g > 1e-10) {
        theta1 = std::atan2(x_sw.y(), x_sw.x());
    } else if (g < -1e-10) {
        theta1 = std::atan2(-x_sw.y(), -x_sw.x());
    } else {
        // Signed zeros keep the quadrant: 0 or +-pi.
        theta1 = std::atan2(0.0 * x_sw.y(), 0.0 * x_sw.x());
    }

    const Mat3 r3ref = ReferenceShoulder(theta1, theta2);
    const Mat3 ux = Skew(u);
    // Rodrigues' formula split by psi: as sin psi + bs cos psi + cs is the reference shoulder
    // turned by psi about u. Each joint's coefficients are single entries of these three matrices,
    // or sums of two.
    const Mat3 as = ux * r3ref;
    const Mat3 bs = -ux * ux * r3ref;
    const Mat3 cs = u * u.transpose() * r3ref;

    const double g2 = conf.gc2;
    abc.a2 = -as(2, 1);
    abc.b2 = -bs(2, 1);
    abc.c2 = -cs(2, 1);
    // The entries hold sin q2 as a common factor. Multiplying numerator and denominator by g2
    // makes that factor positive; with the wrong sign atan2 would be half a turn off. The wrist
    // uses g6 the same way.
    abc.an1 = -g2 * as(1, 1);
    abc.bn1 = -g2 * bs(1, 1);
    abc.cn1 = -g2 * cs(1, 1);
    abc.ad1 = -g2 * as(0, 1);
    abc.bd1 = -g2 * bs(0, 1);
    abc.cd1 = -g2 * cs(0, 1);
    abc.an3 = g2 * as(2, 2);
    abc.bn3 = g2 * bs(2, 2);
    abc.cn3 = g2 * cs(2, 2);
    abc.ad3 = -g2 * as(2, 0);
    abc.bd3 = -g2 * bs(2, 0);
    abc.cd3 = -g2 * cs(2, 0);
    // R3 = Rz(q1) Ry(q2) Rz(q3) Rx(-pi/2), so with M = R3 Rx(pi/2):
    // M10 - M01 = (1 + cos q2) sin(q1 + q3), M00 + M11 = (1 + cos q2) cos(q1 + q3).
    abc.ans13 = as(1, 0) - as(0, 2);
    abc.bns13 = bs(1, 0) - bs(0, 2);
    abc.cns13 = cs(1, 0) - cs(0, 2);
    abc.ads13 = as(0, 0) + as(1, 2);
    abc.bds13 = bs(0, 0) + bs(1, 2);
    abc.cds13 = cs(0, 0) + cs(1, 2);

    const Mat3 r34 = RotZ(abc.q4) * RotX(KDL::PI / 2);
    const Mat3 rt = ToEigen(target.M);
    // What the shoulder and elbow leave of the target rotation is the wrist's share. Transposing
    // and multiplying are linear, so the sin, cos and constant parts stay separate.
    const Mat3 aw = r34.transpose() * as.transpose() * rt;
    const Mat3 bw = r34.transpose() * bs.transpose() * rt;
    const Mat3 cw = r34.transpose() * cs.transpose() * rt;

    const double g6 = conf.gc6;
    abc.a6 = aw(2, 2);
    abc.b6 = bw(2, 2);
    abc.c6 = cw(2, 2);
    abc.an5 = g6 * aw(1, 2);
    abc.bn5 = g6 * bw(1, 2);
    abc.cn5 = g6 * cw(1, 2);
    abc.ad5 = g6 * aw(0, 2);
    abc.bd5 = g6 * bw(0, 2);
    abc.cd5 = g6 * cw(0, 2);
    abc.an7 = g6 * aw(2, 1);
    abc.bn7 = g6 * bw(2, 1);
    abc.cn7 = g6 * cw(2, 1);
    abc.ad7 = -g6 * aw(2, 0);
    abc.bd7 = -g6 * bw(2, 0);
    abc.cd7 = -g6 * cw(2, 0);
    // The wrist rotation is Rz(q5) Ry(q6) Rz(q7): the same sum as the shoulder.
    abc.ans57 = aw(1, 0) - aw(0, 1);
    abc.bns57 = bw(1, 0) - bw(0, 1);
    abc.cns57 = cw(1, 0) - cw(0, 1);
    abc.ads57 = aw(0, 0) + aw(1, 1);
    abc.bds57 = bw(0, 0) + bw(1, 1);
    abc.cds57 = cw(0, 0) + cw(1, 1);

    // Assigned last, so a non-zero status leaves the caller's coefficients untouched.
    out = abc;
    return 0;
}

void ChainIkSolverPos_7dof::Solve_Jnt(const Conf_Velmo& conf, const double& psi, const Q4_ABC& k,
                                      KDL::JntArray& q_out) const {
    if (q_out.rows() != 7) return;
    const double s = std::sin(psi), c = std::cos(psi);
    const GroupAngles shoulder = Branch(ShoulderTerms(k, s, c), conf.gc2, false);
    const GroupAngles wrist = Branch(WristTerms(k, s, c), conf.gc6, false);
    const double q[7] = {shoulder.first, shoulder.middle, shoulder.third, k.q4, wrist.first, wrist.middle, wrist.third};
    for (unsigned int i = 0; i < 7; ++i) q_out(i) = q[i];
}

void ChainIkSolverPos_7dof::Solve_Jnt(const KDL::JntArray& seed, const Conf_Velmo& conf, const double& psi,
                                      const Q4_ABC& k, KDL::JntArray& q_out) const {
    if (seed.rows() != 7 || q_out.rows() != 7) return;
    const double s = std::sin(psi), c = std::cos(psi);
    // Each group picks its branch on its own, so joint 2 or 6 may come out with the sign opposite
    // to conf. Both branches give the same group rotation, so one group's choice leaves the
    // other's terms valid.
    const GroupAngles shoulder = SeededGroup(ShoulderTerms(k, s, c), conf.gc2, seed(0), seed(2),
                                             {m_q_min(0), m_q_max(0)}, {m_q_min(2), m_q_max(2)});
    const GroupAngles wrist = SeededGroup(WristTerms(k, s, c), conf.gc6, seed(4), seed(6), {m_q_min(4), m_q_max(4)},
                                          {m_q_min(6), m_q_max(6)});
    const double q[7] = {shoulder.first, shoulder.middle, shoulder.third, k.q4, wrist.first, wrist.middle, wrist.third};
    for (unsigned int i = 0; i < 7; ++i) q_out(i) = q[i];
}

bool ChainIkSolverPos_7dof::Solve_CurPsi_Conf(const KDL::JntArray& q, const KDL::Frame& pose, Conf_Velmo& conf,
                                              double& psi) const {
    if (q.rows() != 7) return false;
    conf.gc2 = q(1) < 0.0 ? -1 : 1;
    conf.gc4 = q(3) < 0.0 ? -1 : 1;
    conf.gc6 = q(5) < 0.0 ? -1 : 1;

    const KDL::Vector x_sw = ShoulderToWrist(pose);
    const Vec3 u = ToEigen(x_sw) / x_sw.Norm();

    const double y = -m_d_ew * std::sin(q(3));
    const double x = m_d_se + m_d_ew * std::cos(q(3));
    const double e = std::sqrt(y * y + x * x);
    double f = x_sw.z() / e;
    // Rounding may push the ratio just past 1, where acos gives NaN. At exactly 1 both candidates
    // coincide and a single one is evaluated.
    if (std::fabs(f) > 0.99999999999999) f = SignOf(f);
    if (std::fabs(y) < 1e-14 && std::fabs(x) < 1e-14) return false;

    const double base = std::atan2(y, x);
    const double theta2[2] = {base + std::acos(f), base - std::acos(f)};
    const bool distinct = theta2[0] != theta2[1];
    double theta1[2];
    for (int i = 0; i < (distinct ? 2 : 1); ++i) {
        if (std::fabs(x_sw.x()) < 1e-6 && std::fabs(x_sw.y()) < 1e-6) {
            theta1[i] = 0.0;
        } else if (x * std::sin(theta2[i]) - y * std::cos(theta2[i]) < 0.0) {
            theta1[i] = std::atan2(-x_sw.y(), -x_sw.x());
        } else {
            theta1[i] = std::atan2(x_sw.y(), x_sw.x());
        }
    }
    // Takes the reference arm with the smaller |theta2|. It is handed on in theta2_ref because psi
    // has meaning only against that arm, and Compute_Q4_ABC uses it to choose the same one.
    const int pick = (distinct && std::fabs(theta2[1]) <= std::fabs(theta2[0])) ? 1 : 0;

    const Vec3 l_se = ToEigen(m_l_se);
    const Vec3 eref = ReferenceShoulder(theta1[pick], theta2[pick]) * l_se;
    const Vec3 eact = ActualShoulder(q(0), q(1), q(2)) * l_se;
    // The arm plane is represented by its normal, elbow direction cross shoulder-wrist direction;
    // psi is the angle between the two normals.
    const Vec3 nref = (eref / eref.norm()).cross(u).normalized();
    const Vec3 nact = (eact / eact.norm()).cross(u).normalized();

    double cos_psi = nref.dot(nact);
    // Keeps acos in its domain. The price is resolution: a cosine within 1e-10 of 1 is an angle
    // below about 1.4e-5 rad, which reads as 0.
    if (std::fabs(std::fabs(cos_psi) - 1.0) <= 1e-10) cos_psi = SignOf(cos_psi);
    const double sigma = nref.cross(nact).dot(ToEigen(x_sw)) < 0.0 ? -1.0 : 1.0;
    psi = sigma * std::acos(cos_psi);
    conf.theta2_ref = theta2[pick];
    return true;
}

bool ChainIkSolverPos_7dof::Solve_CurPsi_Conf(const KDL::JntArray& q, Conf_Velmo& conf, double& psi) const {
    if (q.rows() != 7) return false;
    conf.gc2 = q(1) < 0.0 ? -1 : 1;
    conf.gc4 = q(3) < 0.0 ? -1 : 1;
    conf.gc6 = q(5) < 0.0 ? -1 : 1;

    const double k = m_d_se / m_d_ew;
    const double s2 = std::sin(q(1)), c2 = std::cos(q(1));
    const double c3 = std::cos(q(2));
    const double s4 = std::sin(q(3)), c4 = std::cos(q(3));
    const double s24 = std::sin(q(1) + q(3)), c24 = std::cos(q(1) + q(3));
    const double d = 2.0 * k * c4 + k * k + 1.0;
    if (d < 0.0) {
        MODEL_LOG_ERROR("DH参数比例,m_d_se/m_d_ew =" << k << ", 有问题！！ ");
        return false;
    }
    const double l = std::sqrt(d);
    // Height of the wrist over the shoulder in units of m_d_ew; l is the shoulder-wrist distance
    // and root_w the horizontal distance in the same unit.
    const double t = s4 * s2 * (1.0 - c3) + k * c2 + c24;
    // Rounding can push l^2 - t^2 a hair below zero at a stretched elbow.
    const double root_w = std::sqrt(std::max(0.0, l * l - t * t));
    const double a = q(3) < 0.0 ? -1.0 : 1.0;
    const double b = a * (k * s2 * c3 + s24 + (c3 - 1.0) * s2 * c4) / root_w;
    const double b_folded = b > 1.0 ? 2.0 - b : b;
    const double g = SignOf(q(1)) * SignOf(q(2));
    psi = g * a * std::acos(b_folded);
    // Sine and cosine of base + a acos(t / l), written without the inverse functions. The sign a
    // selects the candidate of smaller magnitude, as the variant with a pose does when q4 is not
    // 0.
    conf.theta2_ref = std::atan2((k + c4) * a * root_w - t * s4, s4 * a * root_w + t * (k + c4));
    return true;
}

int ChainIkSolverPos_7dof::GetCurPsi(const KDL::JntArray& q, double& psi) {
    if (q.rows() != 7) return 0;
    KDL::Frame pose = KDL::Frame::Identity();
    m_fk_solver->JntToCart(q, pose, -1);
    Conf_Velmo conf;
    return Solve_CurPsi_Conf(q, pose, conf, psi) ? 1 : 0;
}

int ChainIkSolverPos_7dof::ConfJudge(const KDL::JntArray& q, const KDL::Frame& pose, ConfData& conf) {
    if (q.rows() != 7) return -1;
    double j[7];
    for (unsigned int i = 0; i < 7; ++i) j[i] = q(i);
    // The divisor is slightly more than a turn so that exactly 2 pi survives instead of folding to
    // 0. fmod keeps the sign: 7.0 becomes 0.717 and -7.0 becomes -0.717.
    j[6] = std::fmod(j[6], 2.0 * KDL::PI + 1e-8);
    for (double& v : j) v = closed_form::Snap(v);

    int* const flags[7] = {&conf.cf1, &conf.cf2, &conf.cf3, &conf.cf4, &conf.cf5, &conf.cf6, &conf.cf7};
    for (unsigned int i = 0; i < 7; ++i) *flags[i] = closed_form::QuarterTurnIndex(j[i]);

    const KDL::Vector z = pose.M.UnitZ();
    const double reach = m_dims[20] + m_dims[23];
    const double wx = pose.p.x() - reach * z.x();
    const double wy = pose.p.y() - reach * z.y();
    // Projects the point onto the heading of joint 1; a negative value lies behind the shoulder.
    // Behind, with q4 positive and q6 negative, cfx is 4 + 0 + 1 = 5.
    const unsigned int behind = std::cos(j[0]) * wx + std::sin(j[0]) * wy < 0.0 ? 1U : 0U;
    const unsigned int elbow = j[3] < 0.0 ? 1U : 0U;
    const unsigned int wrist = j[5] < 0.0 ? 1U : 0U;
    conf.cfx = 4U * behind + 2U * elbow + wrist;
    return 0;
}

bool ChainIkSolverPos_7dof::ConfJudgeInternal(KDL::JntArray& q, const ConfData& conf) const {
    if (q.rows() != 7) return false;
    const double quarter = closed_form::kQuarterTurnDivisor;
    const int k0 = static_cast<int>(std::floor(q(6) / quarter));
    // About one degree of play each way, so a joint 7 resting on a quarter-turn border matches the
    // index on either side of it.
    const int k_minus = static_cast<int>(std::floor((q(6) - 0.01744) / quarter));
    const int k_plus = static_cast<int>(std::floor((q(6) + 0.01744) / quarter));
    if (k0 == conf.cf7 || k_minus == conf.cf7 || k_plus == conf.cf7) return true;
    // The turn stays in q(6) even when the result is false, so a caller that needs the old value
    // must keep a copy.
    q(6) += k0 < conf.cf7 ? 2.0 * KDL::PI : -2.0 * KDL::PI;
    return static_cast<int>(std::floor(q(6) / quarter)) == conf.cf7;
}

bool ChainIkSolverPos_7dof::IsSingular(const KDL::JntArray& q) const {
    if (q.rows() != 7) return true;
    const double eps = KDL::PI / 360.0;
    auto near_zero = [eps](double x) { return -eps < x && x < eps; };
    // A small q2 counts only together with q3 near a quarter turn or with a small q6; likewise a
    // small q6 needs q5 near a quarter turn.
    return (near_zero(q(1)) && near_zero(std::cos(q(2)))) || near_zero(q(3)) ||
           (near_zero(q(5)) && near_zero(std::cos(q(4)))) || (near_zero(q(1)) && near_zero(q(5)));
}

void ChainIkSolverPos_7dof::SolveDistance_BetweenTwo(const KDL::JntArray& a, const KDL::JntArray& b, double& d) const {
    // Sum of absolute differences without wrapping, so the same posture one turn away counts as 2
    // pi.
    d = 0.0;
    const unsigned int n = std::min({a.rows(), b.rows(), 7U});
    for (unsigned int i = 0; i < n; ++i) d += std::fabs(a(i) - b(i));
}

}  // namespace Model
