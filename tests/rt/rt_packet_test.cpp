// Command packets as the controller receives them, byte for byte, and the
// filters in front of them.

#include <cmath>
#include <cstring>

#include "rt_fixture.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"

namespace qorvex::testing {
namespace {

// Little-endian bytes of the packet, written independently of the library.
std::string le64(std::uint64_t bits) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return out;
}
std::string le(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return le64(bits);
}
std::string jointPacket(std::uint64_t id, std::vector<double> values) {
    values.resize(7, 0.0);
    std::string out = le64(id);
    for (double v : values) out += le(v);
    return out;
}
std::string cartesianPacket(std::uint64_t id, const std::array<double, 16>& pose, bool valid, double psi) {
    std::string out = le64(id);
    for (double v : pose) out += le(v);
    out.push_back(valid ? 1 : 0);
    return out + le(psi);
}

template <class Robot>
class RtPacketTest : public RtFixture<Robot> {
protected:
    static constexpr unsigned short kAxes = Robot::kAxes;
    void SetUp() override {
        RtFixture<Robot>::SetUp();
        this->start(modelOf(kAxes));
        ASSERT_TRUE(this->rt_->setFilterLimit(true, 1000));  // unfiltered: the packet shows the command
    }
    // Joint values of cycle k, one per axis, distinct per axis and cycle.
    static std::vector<double> valuesAt(int k) {
        std::vector<double> values;
        for (int i = 0; i < kAxes; ++i) values.push_back(0.1 * (i + 1) + 0.001 * k);
        return values;
    }
};

TYPED_TEST_SUITE(RtPacketTest, AxisCounts);

TYPED_TEST(RtPacketTest, JointCommandsCarryRisingIdsAndPaddedValues) {
    for (int run = 0; run < 2; ++run) {  // ids start again at 2 after a stop
        // The arm stands at the first command's joints: each command moves
        // them by 1 mrad, as fast as an arm follows.
        this->state(*this->sim_).change([](tandu::sim::RobotStateValues& v) { v.jointPos = TestFixture::valuesAt(0); });
        int k = 0;
        const auto packets = this->template stream<JointPosition>(
            RtControllerMode::jointPosition, [&] { return JointPosition(TestFixture::valuesAt(k++)); }, 5);
        ASSERT_GE(packets.size(), 5u);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(packets[i].type, tandu::sim::RtCommandPacket::Type::joint);
            EXPECT_EQ(packets[i].raw, jointPacket(2 + i, TestFixture::valuesAt(static_cast<int>(i))));
        }
    }
}

TYPED_TEST(RtPacketTest, TorqueCommandsUseTheJointPacket) {
    int k = 0;
    const auto packets = this->template stream<Torque>(
        RtControllerMode::torque, [&] { return Torque(TestFixture::valuesAt(k++)); }, 3);
    ASSERT_GE(packets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(packets[i].raw, jointPacket(2 + i, TestFixture::valuesAt(static_cast<int>(i))));
    }
}

TYPED_TEST(RtPacketTest, CartesianCommandsCarryPoseFlagAndArmAngle) {
    // Poses of the arm's flange as its base joint turns, with an arm angle
    // that jumps between commands as no 7-axis arm can follow: the packets
    // alone are checked here, so the controller only records them.
    this->recordCommandsOnly();
    const auto start = this->state(*this->sim_).values().jointPos;
    auto poseAt = [&](int k) {
        auto q = start;
        q[0] += 0.001 * k;
        return this->flangeMatrix(*this->sim_, q);
    };
    int k = 0;
    const auto packets = this->template stream<CartesianPosition>(
        RtControllerMode::cartesianPosition,
        [&] {
            CartesianPosition command(poseAt(k));
            command.elbow = 0.25 * k;
            command.hasElbow = k % 2 == 1;  // the angle travels even when not valid
            ++k;
            return command;
        },
        4);
    ASSERT_GE(packets.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const int c = static_cast<int>(i);
        EXPECT_EQ(packets[i].type, tandu::sim::RtCommandPacket::Type::cartesian);
        EXPECT_EQ(packets[i].raw, cartesianPacket(2 + i, poseAt(c), c % 2 == 1, 0.25 * c));
    }
}

class RtFilterTest : public RtFixture<VelmoRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
    }
};

struct FilterCase {
    double cutoff;
    double gain;  // a of y = a * x + (1 - a) * y_last
};

TEST_F(RtFilterTest, JointCommandsAreLowPassFilteredAgainstTheLastSent) {
    // Gains computed independently of the library: Ts / (Ts + 1 / (2 pi fc)).
    const std::vector<FilterCase> cases{{100, 0.3858695450950375}, {999, 0.8625788854581031}, {1000, 1.0}};
    // Steps of a few mrad, which the simulated arm follows from where it
    // stands: at the first command's joints.
    const std::vector<double> inputs{0.5, 0.502, 0.502, 0.4995, 0.5015, 0.5015};
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.cutoff);
        state(*sim_).change([&](tandu::sim::RobotStateValues& v) { v.jointPos = {inputs[0], -inputs[0], 0, 0, 0, 0}; });
        ASSERT_TRUE(rt_->setFilterLimit(true, c.cutoff));
        std::size_t k = 0;
        const auto packets = stream<JointPosition>(
            RtControllerMode::jointPosition,
            [&] {
                const double x = inputs[std::min(k++, inputs.size() - 1)];
                return JointPosition(std::vector<double>{x, -x, 0, 0, 0, 0});
            },
            inputs.size());
        double expected = inputs[0];  // the first command after a start passes unchanged
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (i > 0) expected = c.gain * inputs[i] + (1 - c.gain) * expected;
            EXPECT_NEAR(packets[i].values[0], expected, 1e-12) << i;
            EXPECT_NEAR(packets[i].values[1], -expected, 1e-12) << i;
        }
    }
}

TEST_F(RtFilterTest, CutOffOutsideTheFiniteRangeIsRefused) {
    for (double cutoff : std::vector<double>{0.0, -1.0, 1000.5, std::nan(""), INFINITY}) {
        EXPECT_FALSE(rt_->setFilterLimit(false, cutoff)) << cutoff;
    }
    EXPECT_EQ(core().cutoffFrequency_.load(), 100.0);
    EXPECT_FALSE(core().filterLimit_);
}

TEST_F(RtFilterTest, NonFiniteShortOrMismatchedCommandEndsTheLoopAndNothingIsSent) {
    struct Case {
        const char* name;
        RtControllerMode mode;
        std::function<void()> install;
        bool motionFault;  // else the command does not match the mode
    };
    std::vector<Case> cases{
        {"NaN joint", RtControllerMode::jointPosition,
         [&] {
             rt_->setControlLoop<JointPosition>([] {
                 return JointPosition(std::vector<double>{0, std::nan(""), 0, 0, 0, 0});
             });
         },
         true},
        {"infinite torque", RtControllerMode::torque,
         [&] { rt_->setControlLoop<Torque>([] {
                   return Torque(std::vector<double>{INFINITY, 0, 0, 0, 0, 0});
               }); },
         true},
        // Padding would command the missing axes to 0.
        {"3 joints on 6 axes", RtControllerMode::jointPosition,
         [&] { rt_->setControlLoop<JointPosition>([] {
                   return JointPosition(std::vector<double>{0.1, 0.2, 0.3});
               }); },
         true},
        {"no joints", RtControllerMode::jointImpedance,
         [&] { rt_->setControlLoop<JointPosition>([] { return JointPosition(std::vector<double>{}); }); }, true},
        {"5 torques on 6 axes", RtControllerMode::torque,
         [&] { rt_->setControlLoop<Torque>([] { return Torque(std::vector<double>(5, 0.0)); }); }, true},
        {"infinite arm angle", RtControllerMode::cartesianPosition,
         [&] {
             rt_->setControlLoop<CartesianPosition>([] {
                 CartesianPosition p(std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
                 p.elbow = -INFINITY;
                 return p;
             });
         },
         true},
        {"torque in joint mode", RtControllerMode::jointPosition,
         [&] { rt_->setControlLoop<Torque>([] { return Torque(std::vector<double>{1.0}); }); }, false},
    };
    // Unfiltered, so that only the library's own check stands between the value and the wire.
    ASSERT_TRUE(rt_->setFilterLimit(true, 1000));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt_->startMove(c.mode);
        c.install();
        if (c.motionFault) {
            EXPECT_THROW(rt_->startLoop(true), RealtimeMotionException);
        } else {
            EXPECT_THROW(rt_->startLoop(true), RealtimeStateException);
        }
        EXPECT_FALSE(core().motionStarted_);  // the motion was stopped before the failure was raised
    }
    EXPECT_TRUE(udp().values().commands.empty());
}

TEST(LowpassFilterTest, ArgumentChecks) {
    EXPECT_THROW(velmo::lowpassFilter(0.001, 1, 0, 0), ArgumentException);
    EXPECT_THROW(velmo::lowpassFilter(-0.001, 1, 0, 100), ArgumentException);
    EXPECT_THROW(velmo::lowpassFilter(0.001, std::nan(""), 0, 100), ArgumentException);
    EXPECT_THROW(velmo::lowpassFilter(0.001, 1, INFINITY, 100), ArgumentException);
    EXPECT_DOUBLE_EQ(velmo::lowpassFilter(0, 1, 0.25, 100), 0.25);
}

std::array<double, 16> rotationZ(double angle, double x, double y, double z) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c, -s, 0, x, s, c, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// A value or pose held from one command to the next is sent as given, bit for
// bit, whatever the cut-off: an arm told to hold is not moved by rounding.
TEST(LowpassFilterTest, AHeldValueOrPoseComesOutAsItself) {
    for (double cutoff : {1.0, 100.0, 999.0}) {
        SCOPED_TRACE(cutoff);
        int moved = 0;
        for (int k = 0; k < 4000; ++k) {
            const double y = -3.2 + 0.0016 * k + 1e-9 * k;
            if (velmo::lowpassFilter(0.001, y, y, cutoff) != y) ++moved;
            const auto pose = rotationZ(0.0016 * k, y, -y, 0.5 * y);
            if (velmo::cartesianLowpassFilter(0.001, pose, pose, cutoff) != pose) ++moved;
        }
        EXPECT_EQ(moved, 0);
    }
}

TEST(LowpassFilterTest, PoseFilterBlendsTranslationAndTurnsPartOfTheWay) {
    const double a = 0.3858695450950375;
    // From 0.2 rad to 1.0 rad about z: a slerp turns a of the way.
    const auto turned = velmo::cartesianLowpassFilter(0.001, rotationZ(1.0, 1, 0, 0), rotationZ(0.2, 0, 0, 0), 100);
    const auto oracle = rotationZ(0.2 + a * 0.8, a, 0, 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(turned[i], oracle[i], 1e-12) << i;

    // The shorter arc: from -3 rad to +3 rad about z is 0.283 rad through pi.
    const auto wrapped = velmo::cartesianLowpassFilter(0.001, rotationZ(3.0, 0, 0, 0), rotationZ(-3.0, 0, 0, 0), 100);
    const auto shortArc = rotationZ(-3.0 - a * (2 * M_PI - 6.0), 0, 0, 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(wrapped[i], shortArc[i], 1e-12) << i;

    auto odd = rotationZ(0.1, 0, 0, 0);
    odd[12] = 7;  // the last row is the new pose's, whatever it holds
    EXPECT_EQ(velmo::cartesianLowpassFilter(0.001, odd, rotationZ(0, 0, 0, 0), 100)[12], 7);
    EXPECT_THROW(velmo::cartesianLowpassFilter(0.001, odd, rotationZ(0, 0, 0, NAN), 100), ArgumentException);
}

}  // namespace
}  // namespace qorvex::testing
