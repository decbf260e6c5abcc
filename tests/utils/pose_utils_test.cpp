// Pose and unit conversions, checked against rotations built independently
// from elementary rotation matrices.

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "tanduSDK/utils.h"

namespace qorvex::testing {
namespace {

constexpr double kPi = 3.141592653589793;
// An absolute bound in metres or radians, the default of both comparison helpers. Checks that run
// through inverse trigonometry or a chain of frames pass 1e-9 instead.
constexpr double kTolerance = 1e-12;

using Pose = std::array<double, 6>;
using MatrixArray = std::array<double, 16>;

// Angles are radians and vectors are columns, so a positive quarter turn about X takes Y onto Z.
// Eigen's comma initializer fills row by row, which is why each group of three numbers here is a
// row.
Eigen::Matrix3d rotX(double a) {
    Eigen::Matrix3d r;
    r << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a);
    return r;
}
Eigen::Matrix3d rotY(double a) {
    Eigen::Matrix3d r;
    r << std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a);
    return r;
}
Eigen::Matrix3d rotZ(double a) {
    Eigen::Matrix3d r;
    r << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    return r;
}

// The oracle: R = Rz * Ry * Rx from the elementary matrices.
Eigen::Matrix4d oracleTransform(const Pose& p) {
    // Starting from identity supplies the last row 0 0 0 1, since the two block writes below touch
    // the upper three rows alone.
    Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
    // A pose is x, y, z followed by the angles about X, Y and Z, so index 5 stands leftmost.
    // Turning this order round gives another rotation as soon as two angles are nonzero.
    t.topLeftCorner<3, 3>() = rotZ(p[5]) * rotY(p[4]) * rotX(p[3]);
    t.topRightCorner<3, 1>() = Eigen::Vector3d(p[0], p[1], p[2]);
    return t;
}

// Reads the array row by row, with the translation at elements 3, 7 and 11. Eigen stores matrices
// by column by default, so mapping the raw memory would transpose the result. The loop avoids the
// library's own converters, whose mistakes could otherwise cancel out in the comparison.
Eigen::Matrix4d transformOfArray(const MatrixArray& m) {
    Eigen::Matrix4d t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t(r, c) = m[4 * r + c];
    return t;
}

// Angles are compared as plain numbers: pi against -pi fails although both are the same turn.
// Callers must expect the representative that the conversion returns.
void expectPoseNear(const Pose& actual, const Pose& expected, double tolerance = kTolerance) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

void expectMatrixNear(const Eigen::Matrix4d& actual, const Eigen::Matrix4d& expected, double tolerance = kTolerance) {
    // Either test is enough. isApprox scales with the Frobenius norm, so far translations get more
    // room: for the offset 3, -7, 11 the norm is sqrt(4 + 179), about 13.5, which allows a total
    // error of about 1.35e-11. The second test bounds each element absolutely.
    EXPECT_TRUE(actual.isApprox(expected, tolerance) || (actual - expected).cwiseAbs().maxCoeff() < tolerance)
        << "actual\n"
        << actual << "\nexpected\n"
        << expected;
}

// Gives the input back when the pitch is away from plus or minus pi/2 and the angles are in the
// range the reader returns. At gimbal lock the result is another triple for the same rotation.
Pose roundTrip(const Pose& pose) {
    MatrixArray matrix{};
    Utils::postureToTransArray(pose, matrix);
    Pose back{};
    Utils::transArrayToPosture(matrix, back);
    return back;
}

// Poses away from gimbal lock, with every sign and the edges of the ranges.
const Pose kPoses[] = {
    {0, 0, 0, 0, 0, 0},
    {0.4, -0.2, 0.9, 0.1, 0.2, 0.3},
    {-1.5, 2.5, -0.3, -2.9, 1.2, 3.0},
    {0.1, 0.1, 0.1, kPi, -1.4, -kPi / 2},
    {3, -7, 11, -0.7, -1.5707, 2.2},
    {0, 0, 0, 2.0, 1.5707, -2.0},
};

TEST(UnitConversionTest, KnownValuesAndVectors) {
    // Exact equality is meant here: 180 degrees must give the double nearest to pi, and that
    // double must give exactly 180. The looser checks below allow four units in the last place.
    EXPECT_EQ(Utils::degToRad(180.0), 3.141592653589793);
    EXPECT_EQ(Utils::radToDeg(3.141592653589793), 180.0);
    EXPECT_EQ(Utils::degToRad(0.0), 0.0);
    EXPECT_DOUBLE_EQ(Utils::degToRad(-90.0), -kPi / 2);
    EXPECT_DOUBLE_EQ(Utils::radToDeg(kPi / 4), 45.0);

    const std::vector<double> degrees{0.0, 90.0, -180.0, 720.0};
    const std::vector<double> radians = Utils::degToRad(degrees);
    ASSERT_EQ(radians.size(), degrees.size());
    // The vector overload must agree bit for bit with the scalar one. The 720 degrees also show
    // that angles are scaled and not wrapped into one turn.
    for (std::size_t i = 0; i < degrees.size(); ++i) EXPECT_EQ(radians[i], Utils::degToRad(degrees[i]));
    const std::vector<double> back = Utils::radToDeg(radians);
    for (std::size_t i = 0; i < degrees.size(); ++i) EXPECT_DOUBLE_EQ(back[i], degrees[i]);
    EXPECT_EQ(degrees, (std::vector<double>{0.0, 90.0, -180.0, 720.0}));  // left as it was
    EXPECT_TRUE(Utils::degToRad(std::vector<double>{}).empty());
    EXPECT_TRUE(Utils::radToDeg(std::vector<double>{}).empty());
}

TEST(PoseConversionTest, PoseToMatrixMatchesTheElementaryRotations) {
    for (const Pose& pose : kPoses) {
        MatrixArray matrix{};
        matrix.fill(7.0);  // every element must be written
        Utils::postureToTransArray(pose, matrix);
        expectMatrixNear(transformOfArray(matrix), oracleTransform(pose));
        // Compared exactly, where the matrix check above would let a tiny error in the last row
        // pass.
        EXPECT_EQ((std::array<double, 4>{matrix[12], matrix[13], matrix[14], matrix[15]}),
                  (std::array<double, 4>{0, 0, 0, 1}));
    }
    // A quarter turn about Z maps X onto Y.
    MatrixArray matrix{};
    Utils::postureToTransArray({1, 2, 3, 0, 0, kPi / 2}, matrix);
    // Row by row: the first column 0, 1, 0 is the image of X, and 1, 2, 3 end the first three
    // rows. The cosine of kPi / 2 is about 6e-17 and not 0, hence the tolerance below.
    const MatrixArray expected{0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix[i], expected[i], kTolerance) << i;
}

TEST(PoseConversionTest, RoundTripAwayFromGimbalLock) {
    // A pitch of 1.5707 is about 1e-4 short of pi/2, where its cosine magnifies rounding in the
    // angles some ten thousand times. That takes 1e-16 to about 1e-12, too close to kTolerance.
    for (const Pose& pose : kPoses) expectPoseNear(roundTrip(pose), pose, 1e-9);
}

TEST(PoseConversionTest, GimbalLockPutsTheWholeYawIntoRz) {
    struct GimbalCase {
        Pose input;
        Pose expected;
    };
    // At pitch pi/2 the matrix depends only on Rz - Rx, at -pi/2 only on Rz + Rx. With Rx set to
    // 0, the Rz left over is 0.5 - 0.3 = 0.2, then 0.5 + 0.3 = 0.8, then 1.0 + 0.4 = 1.4.
    const GimbalCase cases[] = {
        {{1, 2, 3, 0.3, kPi / 2, 0.5}, {1, 2, 3, 0, kPi / 2, 0.2}},
        {{1, 2, 3, 0.3, -kPi / 2, 0.5}, {1, 2, 3, 0, -kPi / 2, 0.8}},
        {{0, 0, 0, -0.4, kPi / 2, 1.0}, {0, 0, 0, 0, kPi / 2, 1.4}},
    };
    for (const GimbalCase& c : cases) expectPoseNear(roundTrip(c.input), c.expected, 1e-9);

    // Already 1e-13 below pi/2 the singular branch is taken.
    const double pitch = kPi / 2 - 1e-13;
    Eigen::Matrix4d t = oracleTransform({0, 0, 0, 0.3, pitch, 0.5});
    MatrixArray matrix{};
    Utils::transMatrixToArray_all(t, matrix);
    Pose pose{};
    Utils::transArrayToPosture(matrix, pose);
    // The exact zero tells the branches apart: the ordinary formulas would give a roll near 0.3.
    EXPECT_EQ(pose[3], 0.0);
    EXPECT_NEAR(pose[5], 0.2, 1e-9);
}

TEST(PoseConversionTest, MatrixArraysAndEigen) {
    MatrixArray m{};
    // Sixteen different values make a swapped or transposed element show up.
    for (int i = 0; i < 16; ++i) m[i] = i + 1;  // last row 13..16, not 0 0 0 1

    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    // These numbers form no rotation, so the test also pins that the converter copies elements
    // without normalising them.
    Utils::arrayToTransMatrix(m, rotation, translation);
    Eigen::Matrix3d expectedRotation;
    expectedRotation << 1, 2, 3, 5, 6, 7, 9, 10, 11;
    EXPECT_EQ(rotation, expectedRotation);
    EXPECT_EQ(translation, Eigen::Vector3d(4, 8, 12));

    Eigen::Matrix4d all;
    Utils::arrayToTransMatrix_all(m, all);
    EXPECT_EQ(all(3, 0), 13);
    EXPECT_EQ(all(3, 3), 16);
    // Row 1, column 2 is m[4 * 1 + 2] = 7; a transposed read would give m[9] = 10.
    EXPECT_EQ(all(1, 2), 7);
    MatrixArray back{};
    Utils::transMatrixToArray_all(all, back);
    EXPECT_EQ(back, m);

    MatrixArray rebuilt{};
    // The -1 shows that the last row 0 0 0 1 is written by the call and not left from before.
    rebuilt.fill(-1);
    Utils::transMatrixToArray(rotation, translation, rebuilt);
    const MatrixArray expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
    EXPECT_EQ(rebuilt, expected);
}

TEST(PoseConversionTest, EulerToMatrixTakesZyxOrder) {
    for (const Pose& pose : kPoses) {
        Eigen::Matrix3d rotation;
        // The vector holds Rz, Ry, Rx, the reverse of the order in a pose.
        Utils::eulerToMatrix(Eigen::Vector3d(pose[5], pose[4], pose[3]), rotation);
        EXPECT_TRUE(rotation.isApprox(oracleTransform(pose).topLeftCorner<3, 3>(), kTolerance));
    }
}

TEST(QuaternionToEulerTest, KnownValues) {
    const double h = 0.15;  // half of 0.3 rad
    auto angles = Utils::quaternionToEuler(1, 0, 0, 0);
    EXPECT_EQ(angles, (std::array<double, 3>{0, 0, 0}));

    // Arguments run w, x, y, z and the result Rx, Ry, Rz, so a turn about Z lands in the third
    // element.
    angles = Utils::quaternionToEuler(std::cos(h), 0, 0, std::sin(h));
    EXPECT_NEAR(angles[0], 0, kTolerance);
    EXPECT_NEAR(angles[1], 0, kTolerance);
    EXPECT_NEAR(angles[2], 0.3, kTolerance);

    // Rz stays in [0, pi]: -0.3 about Z comes back as pi - 0.3 with Rx and
    // Ry turned by pi.
    angles = Utils::quaternionToEuler(std::cos(h), 0, 0, -std::sin(h));
    EXPECT_NEAR(angles[2], kPi - 0.3, kTolerance);
    // Turning by pi about X and then Y equals a turn by pi about Z, so pi - 0.3 + pi is -0.3
    // again. The signs of these two angles do not matter, hence the absolute values.
    EXPECT_NEAR(std::abs(angles[0]), kPi, kTolerance);
    EXPECT_NEAR(std::abs(angles[1]), kPi, kTolerance);
}

TEST(QuaternionToEulerTest, AnglesRebuildTheRotationOfAnyQuaternion) {
    for (const Pose& pose : kPoses) {
        // The named matrix copies the block out of the temporary; with auto it would refer to a
        // matrix that is already destroyed.
        const Eigen::Matrix3d rotation = oracleTransform(pose).topLeftCorner<3, 3>();
        const Eigen::Quaterniond q(rotation);
        // Unnormalised and negated quaternions name the same rotation, also
        // where the squared norm underflows or overflows.
        for (double scale : {1.0, 2.5, 0.01, -3.0, 1e-200, 1e-170, -1e-160, 1e160, 1e200, -1e200}) {
            SCOPED_TRACE(scale);
            // For scale 1e-200 the square is 0 and for 1e200 it is infinite. For 1e-160 it is
            // about 1e-320, a subnormal with only a few digits left, so dividing by such a norm
            // would miss the 1e-9 below.
            const auto angles = Utils::quaternionToEuler(scale * q.w(), scale * q.x(), scale * q.y(), scale * q.z());
            EXPECT_GE(angles[2], 0.0);
            EXPECT_LE(angles[2], kPi);
            // Matrices are compared, not angles, because holding Rz in [0, pi] changes the triple
            // of poses with a negative Rz.
            const Eigen::Matrix3d rebuilt = rotZ(angles[2]) * rotY(angles[1]) * rotX(angles[0]);
            EXPECT_TRUE(rebuilt.isApprox(rotation, 1e-9)) << rebuilt << "\n" << rotation;
        }
    }
    // The zero quaternion holds no rotation and gives no NaN.
    EXPECT_EQ(Utils::quaternionToEuler(0, 0, 0, 0), (std::array<double, 3>{0, 0, 0}));
}

TEST(ToolsetTest, CalcPosReadsTransAndRpyOnly) {
    Toolset toolset;
    // Both pos arrays hold junk while trans and rpy stay at their defaults, so identity results
    // prove that pos is not read.
    toolset.end.pos.fill(5.0);
    toolset.ref.pos.fill(-5.0);
    MatrixArray ref{};
    MatrixArray end{};
    Utils::toolsetCalcPos(toolset, ref, end);
    const MatrixArray identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(ref, identity);
    EXPECT_EQ(end, identity);

    const Pose endPose{0, 0, 0.1, 0, 0, kPi / 2};
    const Pose refPose{1, 0, 0, 0.2, 0, 0};
    toolset.end = Frame(endPose);
    toolset.ref = Frame(refPose);
    Utils::toolsetCalcPos(toolset, ref, end);
    expectMatrixNear(transformOfArray(ref), oracleTransform(refPose));
    expectMatrixNear(transformOfArray(end), oracleTransform(endPose));
}

TEST(ToolsetTest, FrameChainAgainstTheOracle) {
    const Pose base{0.5, -0.2, 0.1, 0.0, 0.0, 0.4};
    // The first frame is the tool end on the flange, the second the reference frame; e and f below
    // repeat their numbers in that order.
    const Toolset toolset(Load(), Frame(Pose{0.01, 0.02, 0.15, 0.1, -0.2, 0.3}),
                          Frame(Pose{1.0, 0.5, 0.2, 0, 0.1, -0.6}));
    const Eigen::Matrix4d b = oracleTransform(base);
    const Eigen::Matrix4d e = oracleTransform({0.01, 0.02, 0.15, 0.1, -0.2, 0.3});
    const Eigen::Matrix4d f = oracleTransform({1.0, 0.5, 0.2, 0, 0.1, -0.6});
    for (const Pose& pose : kPoses) {
        const Pose flange = Utils::EndInRefToFlanInBase(base, toolset, pose);
        // The flange there puts the tool end at `pose` in the reference frame.
        expectMatrixNear(f.inverse() * b * oracleTransform(flange) * e, oracleTransform(pose), 1e-9);
        expectMatrixNear(oracleTransform(Utils::FlanInBaseToEndInRef(base, toolset, flange)), oracleTransform(pose),
                         1e-9);
    }
    // A pure offset: base 1 m along X, tool 0.1 m along Z.
    const Toolset offsetTool(Load(), Frame(Pose{0, 0, 0.1, 0, 0, 0}), Frame());
    // Along X the base offset comes off, 0.5 - 1 = -0.5; along Z the tool length does, 0.3 - 0.1 =
    // 0.2.
    expectPoseNear(Utils::EndInRefToFlanInBase({1, 0, 0, 0, 0, 0}, offsetTool, {0.5, 0, 0.3, 0, 0, 0}),
                   {-0.5, 0, 0.2, 0, 0, 0});
}

TEST(ToolsetTest, ZeroFramesGiveTheArgumentBack) {
    const Toolset none;
    for (const Pose& pose : kPoses) {
        // At exactly pi, rounding in the chain can turn the angle into -pi, which the
        // number-by-number comparison would reject.
        if (std::abs(pose[3]) >= kPi || std::abs(pose[5]) >= kPi) continue;  // open interval only
        expectPoseNear(Utils::EndInRefToFlanInBase({}, none, pose), pose, 1e-9);
        expectPoseNear(Utils::FlanInBaseToEndInRef({}, none, pose), pose, 1e-9);
    }
}

}  // namespace
}  // namespace qorvex::testing
