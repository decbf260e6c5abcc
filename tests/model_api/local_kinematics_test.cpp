// The local model's kinematics against independent references: its own
// forward kinematics differentiated numerically, and inverse kinematics
// checked by forward kinematics.

#include <Eigen/SVD>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace qorvex::testing {
namespace {

// Large enough for KDL to see the rotation between the two poses (it reads
// rotations below about 1e-6 rad as none), small enough for 1e-6 accuracy.
constexpr double kStep = 1e-4;

// A frame with rotation and translation, for the end effector and the frame after it.
std::array<double, 16> someFrame(double a, double b, const KDL::Vector& p) {
    return arrayOf(KDL::Frame(KDL::Rotation::RPY(a, b, 0.3), p));
}

// The Jacobian of `frame`'s origin by central differences of getCartPose.
template <unsigned short N>
std::array<double, 6 * N> numericJacobian(VelmoModel<N>& model, const std::array<double, N>& q, SegmentFrame frame) {
    std::array<double, 6 * N> jac{};
    const KDL::Frame f0 = frameOf(model.getCartPose(q, frame));
    for (unsigned c = 0; c < N; ++c) {
        auto plus = q, minus = q;
        plus[c] += kStep;
        minus[c] -= kStep;
        const KDL::Frame fp = frameOf(model.getCartPose(plus, frame)), fm = frameOf(model.getCartPose(minus, frame));
        const KDL::Vector v = (fp.p - fm.p) / (2 * kStep);
        const KDL::Vector w = (fm.M.Inverse() * fp.M).GetRot();  // in the frame at q - h
        const KDL::Vector wBase = fm.M * w / (2 * kStep);
        for (unsigned r = 0; r < 3; ++r) {
            jac[r * N + c] = v(r);
            jac[(r + 3) * N + c] = wBase(r);
        }
        (void)f0;
    }
    return jac;
}

class LocalKinematics : public ModelTest, public ::testing::WithParamInterface<ArmType> {
protected:
    template <unsigned short N>
    void check() {
        const ArmType t = GetParam();
        start(t.name, t.joints);
        VelmoModel<N> model = localModel<N>(t.name);
        arm_descriptions::Random rnd(5);
        model.setTcpCoor(someFrame(0.2, -0.4, KDL::Vector(0.01, 0.02, 0.15)),
                         someFrame(-0.5, 0.1, KDL::Vector(-0.03, 0.04, 0.05)));
        for (int trial = 0; trial < 5; ++trial) {
            // Joints 2, 4 and 6 away from their singular zero.
            std::array<double, N> q = arrayOf<N>(rnd.Vector(N, -2.0, 2.0));
            for (unsigned i = 1; i < N; i += 2) q[i] = std::copysign(std::max(0.3, std::fabs(q[i])), q[i]);
            const auto qd = arrayOf<N>(rnd.Vector(N, -1, 1)), qdd = arrayOf<N>(rnd.Vector(N, -1, 1));

            // Jacobians of the flange, end effector, stiffness frame and a joint frame.
            for (SegmentFrame frame :
                 {SegmentFrame::flange, SegmentFrame::endEffector, SegmentFrame::stiffness, SegmentFrame::joint3}) {
                const auto analytic = model.jacobian(q, frame), numeric = numericJacobian<N>(model, q, frame);
                for (std::size_t i = 0; i < analytic.size(); ++i) {
                    EXPECT_NEAR(analytic[i], numeric[i], 1e-6) << t.name << " frame " << int(frame) << " entry " << i;
                }
            }

            // Velocity and acceleration of the flange and of joint 4's frame by differences.
            for (SegmentFrame frame : {SegmentFrame::flange, SegmentFrame::joint4}) {
                std::array<double, N> qp = q, qm = q, qdp = qd, qdm = qd;
                for (unsigned i = 0; i < N; ++i) {
                    qp[i] += kStep * qd[i], qm[i] -= kStep * qd[i];
                    qdp[i] += kStep * qdd[i], qdm[i] -= kStep * qdd[i];
                }
                const auto v = model.getCartVel(q, qd, frame);
                const KDL::Frame fp = frameOf(model.getCartPose(qp, frame)), fm = frameOf(model.getCartPose(qm, frame));
                const KDL::Vector lin = (fp.p - fm.p) / (2 * kStep),
                                  ang = fm.M * (fm.M.Inverse() * fp.M).GetRot() / (2 * kStep);
                const auto a = model.getCartAcc(q, qd, qdd, frame);
                const auto vp = model.getCartVel(qp, qdp, frame), vm = model.getCartVel(qm, qdm, frame);
                for (unsigned r = 0; r < 3; ++r) {
                    EXPECT_NEAR(v[r], lin(r), 1e-6) << t.name;
                    EXPECT_NEAR(v[r + 3], ang(r), 1e-6) << t.name;
                }
                for (unsigned r = 0; r < 6; ++r) EXPECT_NEAR(a[r], (vp[r] - vm[r]) / (2 * kStep), 1e-5) << t.name;
            }

            // Joint velocities and accelerations back from the flange's.
            const auto flangeVel = model.getCartVel(q, qd), flangeAcc = model.getCartAcc(q, qd, qdd);
            const auto qdBack = model.getJointVel(flangeVel, q);
            // The pseudo-inverses iterate their decomposition to about 1e-8.
            EXPECT_LT(maxDiff(model.getCartVel(q, qdBack), flangeVel), 1e-7) << t.name;
            const auto qddBack = model.getJointAcc(flangeAcc, q, qd);
            EXPECT_LT(maxDiff(model.getCartAcc(q, qd, qddBack), flangeAcc), 1e-6) << t.name;
            if (N == 6) {
                EXPECT_LT(maxDiff(qdBack, qd), 1e-6) << t.name;
                EXPECT_LT(maxDiff(qddBack, qdd), 1e-5) << t.name;
            }

            // Inverse kinematics from a nearby seed gives back the posture
            // (configuration and, on 7 axes, arm angle of the joints); another
            // arm angle reaches the same pose with other joints.
            const auto target = model.getCartPose(q);
            double psi = 0.0;
            if (N == 7) {
                KDL::JntArray joints(N);
                for (unsigned i = 0; i < N; ++i) joints(i) = q[i];
                ASSERT_EQ(internal::testing::ModelProbe::robotModel(model).m_ik_pos_solver->GetCurPsi(joints, psi), 1);
            }
            std::array<double, N> seed = q, solved{};
            for (double& s : seed) s += 0.05;
            ASSERT_EQ(model.getJointPos(target, psi, seed, solved), 0) << t.name;
            // The numeric solver of the KV series stops at a weighted pose
            // error of 1e-7 (rotation weighted 0.1), a few 1e-6 rad of joint
            // angle on the smaller arms.
            EXPECT_LT(poseError(model.getCartPose(solved), target), 1e-6) << t.name;
            EXPECT_LT(maxDiff(solved, q), 1e-5) << t.name;
            if (N == 7) {
                ASSERT_EQ(model.getJointPos(target, psi + 0.05, seed, solved), 0) << t.name;
                EXPECT_LT(poseError(model.getCartPose(solved), target), 1e-7) << t.name;
                EXPECT_GT(maxDiff(solved, q), 1e-3) << t.name;
            }
        }
    }

    template <std::size_t K>
    static double maxDiff(const std::array<double, K>& a, const std::array<double, K>& b) {
        double e = 0;
        for (std::size_t i = 0; i < K; ++i) e = std::max(e, std::fabs(a[i] - b[i]));
        return e;
    }
};

TEST_P(LocalKinematics, DerivativesAndInverseAgreeWithForwardKinematics) {
    if (GetParam().joints == 7) {
        check<7>();
    } else {
        check<6>();
    }
}

// getJointVel answers with the minimum-norm joint velocity of the twist (an
// SVD of the model's Jacobian, Eigen's, is the reference), and the same
// question gets the same answer, bit for bit, on a fresh model and after any
// other questions. Postures keep the smallest singular value at 0.05 or
// more, so every answer is well defined to 1e-6.
template <unsigned short N>
void checkMinimumNormJointVelocities(VelmoModel<N>& model, VelmoModel<N>& fresh, const char* name) {
    arm_descriptions::Random rnd(61);
    struct Question {
        std::array<double, N> q;
        std::array<double, 6> twist;
        Eigen::Matrix<double, N, 1> expected;
    };
    std::vector<Question> questions;
    while (questions.size() < 60) {
        Question k;
        k.q = arrayOf<N>(rnd.Vector(N, -2.8, 2.8));
        const auto jac = model.jacobian(k.q, SegmentFrame::flange);
        const Eigen::Matrix<double, 6, N> J =
            Eigen::Map<const Eigen::Matrix<double, 6, N, Eigen::RowMajor>>(jac.data());
        const Eigen::JacobiSVD<Eigen::Matrix<double, 6, N>> svd(J, Eigen::ComputeFullU | Eigen::ComputeFullV);
        if (svd.singularValues().minCoeff() < 0.05) continue;
        Eigen::Matrix<double, 6, 1> v = Eigen::Map<const Eigen::Matrix<double, 6, 1>>(rnd.Vector(6, -1, 1).data());
        v.normalize();
        for (unsigned i = 0; i < 6; ++i) k.twist[i] = v(i);
        k.expected = svd.solve(v);
        questions.push_back(k);
    }
    const auto near = [](const std::array<double, N>& got, const Eigen::Matrix<double, N, 1>& want) {
        double e = 0;
        for (unsigned i = 0; i < N; ++i) e = std::max(e, std::fabs(got[i] - want(i)));
        return e;
    };
    // A fresh model's first answer.
    EXPECT_LT(near(fresh.getJointVel(questions[0].twist, questions[0].q), questions[0].expected), 1e-6) << name;
    std::vector<std::array<double, N>> first;
    for (const Question& k : questions) {
        first.push_back(model.getJointVel(k.twist, k.q));
        EXPECT_LT(near(first.back(), k.expected), 1e-6) << name << " posture " << first.size() - 1;
    }
    for (std::size_t i = questions.size(); i-- > 0;) {
        EXPECT_EQ(model.getJointVel(questions[i].twist, questions[i].q), first[i]) << name << " posture " << i;
    }
}

TEST_P(LocalKinematics, JointVelocitiesAreTheMinimumNormAnswerWhateverCameBefore) {
    const ArmType t = GetParam();
    start(t.name, t.joints);
    if (t.joints == 7) {
        VelmoModel<7> model = localModel<7>(t.name), fresh = localModel<7>(t.name);
        checkMinimumNormJointVelocities<7>(model, fresh, t.name);
    } else {
        VelmoModel<6> model = localModel<6>(t.name), fresh = localModel<6>(t.name);
        checkMinimumNormJointVelocities<6>(model, fresh, t.name);
    }
}

// The code getJointPos gives for a target that is no pose, by the solver of
// the arm's family, as the public header documents it.
int noPoseCode(const std::string& type) {
    if (type.rfind("VelmoPro", 0) == 0) return -9;
    if (type == "Velmo3" || type == "Velmo7") return -1;
    return -12;  // the KV and WD arms
}

// getJointPos hands a target whose rotation block is no rotation, or whose
// position is not finite, to no solver: the family's code, and all zeros.
template <unsigned short N>
void checkNoRotationRefused(VelmoModel<N>& model, const char* name) {
    arm_descriptions::Random rnd(62);
    std::array<double, N> q = arrayOf<N>(rnd.Vector(N, -2.0, 2.0));
    for (unsigned i = 1; i < N; i += 2) q[i] = std::copysign(std::max(0.3, std::fabs(q[i])), q[i]);
    const auto target = model.getCartPose(q);
    std::array<double, N> seed = q;
    for (double& s : seed) s += 0.05;
    const std::pair<const char*, std::function<void(std::array<double, 16>&)>> distortions[] = {
        {"scaled x2",
         [](auto& p) {
             for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) p[i] *= 2;
         }},
        {"R00 + 0.3", [](auto& p) { p[0] += 0.3; }},
        {"mirrored",
         [](auto& p) {
             for (int i : {0, 4, 8}) p[i] = -p[i];
         }},
        {"x not a number", [](auto& p) { p[3] = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& [what, distort] : distortions) {
        auto bad = target;
        distort(bad);
        std::array<double, N> solved;
        solved.fill(9);
        EXPECT_EQ(model.getJointPos(bad, 0.0, seed, solved), noPoseCode(name)) << name << ", " << what;
        EXPECT_EQ(solved, (std::array<double, N>{})) << name << ", " << what;
    }
}

TEST_P(LocalKinematics, InverseKinematicsRefusesTargetsWithoutARotation) {
    const ArmType t = GetParam();
    start(t.name, t.joints);
    if (t.joints == 7) {
        VelmoModel<7> model = localModel<7>(t.name);
        checkNoRotationRefused<7>(model, t.name);
    } else {
        VelmoModel<6> model = localModel<6>(t.name);
        checkNoRotationRefused<6>(model, t.name);
    }
}

INSTANTIATE_TEST_SUITE_P(CollaborativeTypes, LocalKinematics,
                         ::testing::Values(ArmType{"VelmoPro7", 7}, ArmType{"Velmo3", 6}, ArmType{"VelmoWD3", 6},
                                           ArmType{"KV12", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

class LocalFrames : public ModelTest {};

TEST_F(LocalFrames, FrameSelectionAndStoredFrames) {
    start("VelmoKV7", 6);
    VelmoModel<6> model = localModel<6>("VelmoKV7");
    const std::array<double, 6> q{0.3, -0.7, 1.1, 0.4, -0.9, 0.2}, other{-1, 1, -1, 1, -1, 1};
    const auto flange = model.getCartPose(q, SegmentFrame::flange);
    // Identity frames: end effector and stiffness frame are the flange.
    EXPECT_EQ(model.getCartPose(q, SegmentFrame::endEffector), flange);
    EXPECT_EQ(model.getCartPose(q, SegmentFrame::stiffness), flange);
    // joint7 on a 6-axis arm, value 7 and unknown values: the flange.
    for (int v : {6, 7, 11, -1, 1000}) EXPECT_EQ(model.getCartPose(q, static_cast<SegmentFrame>(v)), flange) << v;
    // Joint 1's frame is fixed.
    EXPECT_EQ(model.getCartPose(q, SegmentFrame::joint1), model.getCartPose(other, SegmentFrame::joint1));
    // Joint 3's frame moves with joints 1 and 2 only.
    const auto jac = model.jacobian(q, SegmentFrame::joint3);
    for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 2; c < 6; ++c) EXPECT_EQ(jac[r * 6 + c], 0.0) << r << "," << c;
    }
    // The stored frames are used only by the pose and Jacobian queries.
    const auto ee = someFrame(0.1, 0.2, KDL::Vector(0, 0, 0.2)), k = someFrame(0.3, 0.0, KDL::Vector(0.1, 0, 0));
    model.setTcpCoor(ee, k);
    EXPECT_LT(
        poseError(model.getCartPose(q, SegmentFrame::stiffness), arrayOf(frameOf(flange) * frameOf(ee) * frameOf(k))),
        1e-12);
    EXPECT_EQ(model.getCartVel(q, other, SegmentFrame::endEffector), model.getCartVel(q, other, SegmentFrame::flange));
    EXPECT_EQ(model.jacobian(q, ee, k, SegmentFrame::stiffness), model.jacobian(q, SegmentFrame::stiffness));

    SegmentFrame frame = SegmentFrame::joint7;
    EXPECT_EQ(frame++, SegmentFrame::joint7);
    EXPECT_EQ(static_cast<int>(frame), 7);
}

TEST_F(LocalFrames, SevenAxisJoint7FrameSitsAtTheFlangeWithoutJoint7sTurn) {
    start("VelmoPro7", 7);
    VelmoModel<7> model = localModel<7>("VelmoPro7");
    const std::array<double, 7> q{0.1, 0.5, -0.3, 1.0, 0.2, -0.8, 0.9};
    const KDL::Frame j7 = frameOf(model.getCartPose(q, SegmentFrame::joint7));
    const KDL::Frame flange = frameOf(model.getCartPose(q));
    EXPECT_LT((j7.p - flange.p).Norm(), 1e-12);
    EXPECT_TRUE(KDL::Equal(j7.M * KDL::Rotation::RotZ(0.9), flange.M, 1e-12));
}

}  // namespace
}  // namespace qorvex::testing
