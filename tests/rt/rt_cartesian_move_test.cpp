// The ready-made linear and circular moves against the simulated controller,
// read back from the Cartesian commands it received: the geometry of the
// path, the orientation and the arm angle arriving together, the pace, and
// the checks that refuse a move before anything is sent.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include <Eigen/Geometry>

#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;
using Packets = std::vector<tandu::sim::RtCommandPacket>;

constexpr double kPi = 3.141592653589793;

Mat3 rotZ(double a) { return Eigen::AngleAxisd(a, Vec3::UnitZ()).toRotationMatrix(); }
Mat3 rotX(double a) { return Eigen::AngleAxisd(a, Vec3::UnitX()).toRotationMatrix(); }

CartesianPosition pose(const Mat3& r, const Vec3& p) {
    CartesianPosition out;
    out.pos = {r(0, 0), r(0, 1), r(0, 2), p.x(), r(1, 0), r(1, 1), r(1, 2), p.y(),
               r(2, 0), r(2, 1), r(2, 2), p.z(), 0,       0,       0,       1};
    return out;
}
CartesianPosition pose(const Mat3& r, const Vec3& p, double armAngle) {
    CartesianPosition out = pose(r, p);
    out.hasElbow = true;
    out.elbow = armAngle;
    return out;
}

Vec3 positionOf(const std::vector<double>& v) { return {v[3], v[7], v[11]}; }
Mat3 rotationOf(const std::vector<double>& v) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = v[static_cast<std::size_t>(4 * i + j)];
    }
    return r;
}
Mat3 rotationOf(const CartesianPosition& p) { return rotationOf(std::vector<double>(p.pos.begin(), p.pos.end())); }
Vec3 positionOf(const CartesianPosition& p) { return {p.pos[3], p.pos[7], p.pos[11]}; }
double angleBetween(const Mat3& a, const Mat3& b) { return Eigen::AngleAxisd(a.transpose() * b).angle(); }

// The number of commands of a profile of `tf` whose first command is at
// `firstTime`: every cycle before the end.
double expectedCount(double tf, double firstTime) { return (tf - firstTime) / 0.001 + 1; }

double profileTime(double speed, double goal) {
    CartMotionGenerator g(speed, goal);
    g.calculateSynchronizedValues(0);
    return g.getTime();
}

class RtCartesianMoveTest : public RtFixture<VelmoHnProRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoHnProRobot");
        // The paths below start wherever their geometry needs, one turning
        // at 29 rad/s.
        recordCommandsOnly();
        ASSERT_TRUE(rt_->setFilterLimit(true, 1000));  // unfiltered: the packets show the commands
    }

    // Runs `move` and returns the commands it sent, after checking each is a
    // Cartesian command with an orthonormal rotation block and that the
    // motion was stopped after the last one.
    Packets run(const std::function<void()>& move) {
        sim_->clearRequests();
        const auto all = commandsOf(move);
        auto first = all.begin();
        while (first != all.end() && first->id != 2) ++first;
        Packets packets(first, all.end());
        for (const auto& p : packets) {
            EXPECT_EQ(p.type, tandu::sim::RtCommandPacket::Type::cartesian);
            const Mat3 r = rotationOf(p.values);
            EXPECT_LT((r * r.transpose() - Mat3::Identity()).norm(), 1e-12);
        }
        EXPECT_EQ(onRt("stop_move").size(), 1u);
        EXPECT_FALSE(rtValues().moving);
        return packets;
    }
};

// Position, orientation and arm angle of each command are each the same
// fraction of their way, rising from one command to the next.
struct Progress {
    std::vector<double> fractions;
    void add(double f) { fractions.push_back(f); }
};

TEST_F(RtCartesianMoveTest, LinesReachPositionOrientationAndArmAngleTogether) {
    struct Case {
        const char* name;
        double speed;
        CartesianPosition start;
        CartesianPosition target;
        double goal;  // of the path parameter: m of path, or rad where the turn or the arm angle sets the pace
    };
    const Vec3 p0(0.4, 0.1, 0.3);
    const std::vector<Case> cases{
        {"line with a turn", 2, pose(rotZ(0.3), p0), pose(rotZ(0.7) * rotX(0.2), p0 + Vec3(0.12, -0.05, 0.08)),
         Vec3(0.12, -0.05, 0.08).norm()},
        {"arm angle of a 7-axis arm", 2, pose(rotZ(0.3), p0, 0.2), pose(rotZ(0.3), p0 + Vec3(0.1, 0, 0), -0.3), 0.1},
        {"pure turn", 4, pose(rotZ(0.3), p0), pose(rotZ(0.3 + kPi / 2), p0), kPi / 2},
        {"0.5 mm, nothing else", 1, pose(rotZ(0.3), p0), pose(rotZ(0.3), p0 + Vec3(0, 0.0005, 0)), 0.0005},
        {"0.5 mm with a larger arm-angle change", 1, pose(rotZ(0.3), p0, 0.5),
         pose(rotZ(0.3), p0 + Vec3(0, 0, 0.0005), 0.51), 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packets packets = run([&] { rt_->MoveL(c.speed, c.start, c.target); });
        ASSERT_FALSE(packets.empty());
        EXPECT_NEAR(static_cast<double>(packets.size()), expectedCount(profileTime(c.speed, c.goal), 0.001), 1.0);

        const Vec3 from = positionOf(c.start);
        const Vec3 way = positionOf(c.target) - from;
        const Mat3 rs = rotationOf(c.start);
        const double turn = angleBetween(rs, rotationOf(c.target));
        const Eigen::Quaterniond qs(rs);
        const Eigen::Quaterniond qt(rotationOf(c.target));
        double previous = 0;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& v = packets[k].values;
            std::vector<double> fractions;
            const Vec3 p = positionOf(v);
            if (way.norm() > 0) {
                const double f = (p - from).dot(way) / way.squaredNorm();
                EXPECT_LT((p - from - f * way).norm(), 1e-12);  // on the line
                fractions.push_back(f);
            } else {
                EXPECT_LT((p - from).norm(), 1e-15);
            }
            const Mat3 r = rotationOf(v);
            if (turn > 0) {
                const double f = angleBetween(rs, r) / turn;
                EXPECT_LT((r - Mat3(qs.slerp(f, qt))).norm(), 1e-9);  // on the shorter arc
                fractions.push_back(f);
            } else {
                EXPECT_LT((r - rs).norm(), 1e-12);
            }
            EXPECT_EQ(*packets[k].psiValid, c.start.hasElbow ? 1 : 0);
            if (c.start.hasElbow) fractions.push_back((v[16] - c.start.elbow) / (c.target.elbow - c.start.elbow));
            ASSERT_FALSE(fractions.empty());
            for (double f : fractions) EXPECT_NEAR(f, fractions.front(), 1e-6);
            EXPECT_GT(fractions.front(), previous);
            if (k == 0) {
                EXPECT_LT(fractions.front(), 1e-3);  // one cycle into the profile already
            }
            previous = fractions.front();
        }
        const auto& last = packets.back().values;
        EXPECT_LT((positionOf(last) - positionOf(c.target)).norm(), 1e-5);
        EXPECT_LT(angleBetween(rotationOf(last), rotationOf(c.target)), 1e-5);
        if (c.target.hasElbow) {
            EXPECT_NEAR(last[16], c.target.elbow, 1e-5);
        }
    }
}

// A path of 2 mm sets the pace of a whole radian of turn: the arm turns at
// almost 29 rad/s for about 70 ms.
TEST_F(RtCartesianMoveTest, ShortPathTurnsAsFastAsThePathRuns) {
    const Vec3 p0(0.4, 0.1, 0.3);
    const Packets packets = run([&] { rt_->MoveL(1, pose(rotZ(0), p0), pose(rotZ(1), p0 + Vec3(0.002, 0, 0))); });
    EXPECT_NEAR(static_cast<double>(packets.size()), 69, 1.0);
    double fastest = 0;
    for (std::size_t k = 1; k < packets.size(); ++k) {
        fastest = std::max(fastest, angleBetween(rotationOf(packets[k - 1].values), rotationOf(packets[k].values)));
    }
    EXPECT_NEAR(fastest / 0.001, 1 / 0.002 * 0.057735, 0.2);  // turn per path length times peak path velocity
    EXPECT_NEAR(angleBetween(rotZ(1), rotationOf(packets.back().values)), 0, 1e-5);
}

TEST_F(RtCartesianMoveTest, StartEqualToTargetSendsNothing) {
    const CartesianPosition at = pose(rotZ(0.3), Vec3(0.4, 0.1, 0.3));
    EXPECT_TRUE(run([&] { rt_->MoveL(1, at, at); }).empty());
}

TEST_F(RtCartesianMoveTest, ArcsThroughTheAuxiliaryPoint) {
    struct Case {
        const char* name;
        Vec3 start, aux, target, centre, normal;  // normal: the turning sense, right-handed
        double angle;
        double tf;  // with speed factor 1
    };
    const std::vector<Case> cases{
        {"half circle", {0.5, 0, 0.3}, {0.4, 0.1, 0.3}, {0.3, 0, 0.3}, {0.4, 0, 0.3}, {0, 0, 1}, kPi, 0.8683},
        {"three quarters, the long way through aux",
         {0.5, 0, 0.3},
         {0.3, 0, 0.3},
         {0.4, 0.1, 0.3},
         {0.4, 0, 0.3},
         {0, 0, -1},
         1.5 * kPi,
         1.0635},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The orientation turns as on a line; the aux pose's own is not used.
        const CartesianPosition start = pose(rotZ(0.1), c.start);
        const CartesianPosition target = pose(rotZ(0.6) * rotX(0.3), c.target);
        const Packets packets = run([&] { rt_->MoveC(1, start, pose(rotX(2), c.aux), target); });
        ASSERT_FALSE(packets.empty());
        EXPECT_NEAR(static_cast<double>(packets.size()), expectedCount(c.tf, 0), 1.5);

        const double radius = (c.start - c.centre).norm();
        const Vec3 e1 = (c.start - c.centre) / radius;
        const Vec3 e2 = c.normal.cross(e1);
        const Mat3 rs = rotationOf(start);
        const double turn = angleBetween(rs, rotationOf(target));
        double travelled = 0;
        double closestToAux = 1;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            SCOPED_TRACE(k);
            const Vec3 p = positionOf(packets[k].values);
            EXPECT_NEAR((p - c.centre).norm(), radius, 1e-12);
            EXPECT_NEAR((p - c.centre).dot(c.normal), 0, 1e-12);
            double alpha = std::atan2((p - c.centre).dot(e2), (p - c.centre).dot(e1));
            if (alpha < travelled - 1e-9) alpha += 2 * kPi;  // past the half turn
            EXPECT_GE(alpha, travelled - 1e-12);
            travelled = alpha;
            closestToAux = std::min(closestToAux, (p - c.aux).norm());
            EXPECT_NEAR(angleBetween(rs, rotationOf(packets[k].values)) / turn, alpha / c.angle, 1e-6);
        }
        EXPECT_LT((positionOf(packets.front().values) - c.start).norm(), 1e-15);  // the first command is the start
        EXPECT_LT((rotationOf(packets.front().values) - rs).norm(), 1e-15);
        EXPECT_NEAR(travelled, c.angle, 1e-5);
        EXPECT_LT(closestToAux, 0.001);  // within one cycle's travel of aux
    }
}

// Every other move test sends unfiltered commands; the filter a robot
// program runs with by default must bring the move to its target as well.
TEST_F(RtCartesianMoveTest, LineWithTheDefaultFilterReachesItsTarget) {
    ASSERT_TRUE(rt_->setFilterLimit(true, 100));
    const CartesianPosition s = pose(rotZ(0.3), {0.5, 0, 0.3});
    const CartesianPosition t = pose(rotZ(0.6) * rotX(0.2), {0.3, 0.1, 0.35});
    const Packets packets = run([&] { rt_->MoveL(1, s, t); });
    ASSERT_GT(packets.size(), 10u);
    EXPECT_LT((positionOf(packets.back().values) - positionOf(t)).norm(), 1e-4);
    EXPECT_LT(angleBetween(rotationOf(packets.back().values), rotationOf(t)), 1e-4);
    // The first command starts the filter at the start pose, its rotation included.
    EXPECT_LT((positionOf(packets.front().values) - positionOf(s)).norm(), 1e-4);
    EXPECT_LT(angleBetween(rotationOf(packets.front().values), rotationOf(s)), 1e-4);
}

TEST_F(RtCartesianMoveTest, RefusedMovesRaiseInTheirOrderBeforeAnythingIsSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Mat3 r = rotZ(0.3);
    const Vec3 a(0.5, 0, 0.3);
    const Vec3 b(0.3, 0, 0.3);
    const Vec3 aux(0.4, 0.1, 0.3);
    const CartesianPosition s = pose(r, a);
    const CartesianPosition t = pose(r, b);
    const CartesianPosition x = pose(r, aux);
    const CartesianPosition withArm = pose(r, a, 0.2);
    CartesianPosition notANumber = t;
    notANumber.pos[7] = nan;
    CartesianPosition armNotANumber = pose(r, b, 0.2);
    armNotANumber.elbow = nan;
    // Not homogeneous transforms: column by column (the translation in the
    // last row), a rotation block scaled by 2, a last row other than 0 0 0 1.
    CartesianPosition columnMajor = t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            columnMajor.pos[static_cast<std::size_t>(4 * j + i)] = t.pos[static_cast<std::size_t>(4 * i + j)];
    }
    const CartesianPosition scaled = pose(2 * r, a);
    CartesianPosition lastRow = pose(r, aux);
    lastRow.pos[14] = 0.5;
    // Not rotations, though every row and column has unit length: a mirror,
    // two axes swapped, a skewed block.
    const CartesianPosition mirror = pose(r * Vec3(1, 1, -1).asDiagonal(), a);
    Mat3 swap;
    swap << 0, 1, 0, 1, 0, 0, 0, 0, 1;
    const CartesianPosition swapped = pose(swap, b);
    Mat3 skew;
    skew << 0.8, 0.6, 0, 0.6, 0.8, 0, 0, 0, 1;
    const CartesianPosition skewed = pose(skew, aux);
    struct Expected {
        std::string what;
        const std::type_info* type;
    };
    const auto parameter = [](const std::string& text) {
        return Expected{RealtimeParameterException(text).what(), &typeid(RealtimeParameterException)};
    };
    const auto argument = [](int code, const char* what) {
        const std::string text = internal::apiErrorCategory().message(code) + ": " + what;
        return Expected{ArgumentException(text).what(), &typeid(ArgumentException)};
    };
    struct Case {
        const char* name;
        std::function<void(RtMotionControlCobot<7>&)> call;
        Expected expected;
    };
    const std::array<double, 7> j0{};
    const std::array<double, 7> j1{0.2};
    const std::vector<Case> cases{
        {"MoveJ speed 0", [&](auto& rt) { rt.MoveJ(0, j0, j1); }, argument(258, "speed factor")},
        {"MoveJ speed not a number", [&](auto& rt) { rt.MoveJ(nan, j0, j1); }, argument(259, "speed factor")},
        {"MoveJ start not a number", [&](auto& rt) { rt.MoveJ(1, {nan}, j1); }, argument(259, "start")},
        {"MoveJ target infinite", [&](auto& rt) { rt.MoveJ(1, j0, {std::numeric_limits<double>::infinity()}); },
         argument(259, "goal")},
        {"MoveL speed below 0", [&](auto& rt) { rt.MoveL(-1, s, t); }, argument(258, "speed factor")},
        {"MoveL target not a number", [&](auto& rt) { rt.MoveL(1, s, notANumber); }, argument(259, "pose")},
        {"MoveL target column by column", [&](auto& rt) { rt.MoveL(1, s, columnMajor); }, argument(260, "pose")},
        {"MoveL start rotation scaled by 2", [&](auto& rt) { rt.MoveL(1, scaled, t); }, argument(260, "pose")},
        {"MoveC aux last row not 0 0 0 1", [&](auto& rt) { rt.MoveC(1, s, lastRow, t); }, argument(260, "pose")},
        {"MoveL start mirrored", [&](auto& rt) { rt.MoveL(1, mirror, t); }, argument(260, "pose")},
        {"MoveL target with two axes swapped", [&](auto& rt) { rt.MoveL(1, s, swapped); }, argument(260, "pose")},
        {"MoveC start mirrored", [&](auto& rt) { rt.MoveC(1, mirror, x, t); }, argument(260, "pose")},
        {"MoveC aux skewed", [&](auto& rt) { rt.MoveC(1, s, skewed, t); }, argument(260, "pose")},
        {"MoveC target with two axes swapped", [&](auto& rt) { rt.MoveC(1, s, x, swapped); }, argument(260, "pose")},
        {"MoveL arm angle not a number", [&](auto& rt) { rt.MoveL(1, withArm, armNotANumber); },
         argument(259, "arm angle")},
        {"MoveL arm angle on the start only", [&](auto& rt) { rt.MoveL(1, withArm, t); },
         parameter(internal::getExceptionStr(24))},
        {"MoveC aux not a number", [&](auto& rt) { rt.MoveC(1, s, notANumber, x); }, argument(259, "pose")},
        {"MoveC speed 0 before the geometry", [&](auto& rt) { rt.MoveC(0, s, s, s); }, argument(258, "speed factor")},
        {"MoveC start and target 5 um apart", [&](auto& rt) { rt.MoveC(1, s, x, pose(r, a + Vec3(5e-6, 0, 0))); },
         parameter(internal::getExceptionStr(27) + " start&target")},
        {"MoveC start and target 0.3 mm apart", [&](auto& rt) { rt.MoveC(1, s, x, pose(r, a + Vec3(0.0003, 0, 0))); },
         parameter(internal::getExceptionStr(27))},
        {"MoveC aux 0.3 mm from the target", [&](auto& rt) { rt.MoveC(1, s, pose(r, b + Vec3(0, 0.0003, 0)), t); },
         parameter(internal::getExceptionStr(27))},
        {"MoveC on one line",
         [&](auto& rt) {
             rt.MoveC(1, s, pose(r, {0.4, 0, 0.3}), t);
         },
         parameter(internal::getExceptionStr(28))},
        {"MoveC angle too small",
         [&](auto& rt) {
             rt.MoveC(1, pose(r, {0, 0, 0}), pose(r, {0.005, 2e-8, 0}), pose(r, {0.01, 0, 0}));
         },
         parameter(internal::getExceptionStr(29))},
        {"MoveC on one line and an arm angle on the start only: the line first",
         [&](auto& rt) {
             rt.MoveC(1, withArm, pose(r, {0.4, 0, 0.3}), t);
         },
         parameter(internal::getExceptionStr(28))},
        {"MoveC arm angle on the start only", [&](auto& rt) { rt.MoveC(1, withArm, x, t); },
         parameter(internal::getExceptionStr(24))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        try {
            c.call(*rt_);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(typeid(e), *c.expected.type);
            EXPECT_EQ(e.what(), c.expected.what);
        }
        EXPECT_EQ(sim_->requestCount(), 0u);
    }
    EXPECT_TRUE(udp().values().commands.empty());
}

}  // namespace
}  // namespace qorvex::testing
