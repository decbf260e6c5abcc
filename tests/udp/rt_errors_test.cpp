/*
 * Checks the sentence built for each motion fault flag and the exception raised when a flag byte
 * is set. Message tests call the static makeErrorMessage() with a flag number; the others fill an
 * RtErrors object and go through throwOnMotionError(), which puts "realtime: rtMotion: " in front
 * of the same message. The texts depend on the process-wide LangIndex, so the fixture sets it to 1
 * (English) before each test and puts the old value back afterwards.
 */
#include "errors/rt_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex::internal {
namespace {

// Sentences shared by several flags. They end at the full stop, because for these flags the
// "(number-name)" part follows without a space; the sentences written out in the table below have
// one.
const std::string kCartesianEn =
    "Cartesian commands exceed joint angle/velocity limit, or trajectory is discontinuity, or in "
    "singularity. Please check path planning.";
const std::string kJointEn =
    "Joint commands exceed joint angle/velocity limit, or trajectory is discontinuity. Please check "
    "path planning.";
const std::string kTorqueEn = "Torque commands are discontinuity. Please check planning.";

class RtErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LangIndex.load();
        LangIndex = 1;
    }
    void TearDown() override { LangIndex = saved_; }

    // Turns the outcome into text, so a missing exception shows up as a readable mismatch. An
    // exception of another type is not caught here and fails the test.
    static std::string thrownText(const RtErrors& errors) {
        try {
            errors.throwOnMotionError();
        } catch (const RealtimeMotionException& e) {
            return e.what();
        }
        return "<nothing thrown>";
    }

    int saved_ = 0;
};

TEST_F(RtErrorsTest, EnglishMessageOfEveryFlag) {
    // The position in this array is the flag number. A missing last entry would leave an empty
    // string and so fail the comparison.
    const std::string expected[RtErrors::kCount] = {
        "Joint commands exceed joint limit. Please check path planning. (0-kActualJointPositionLimitsViolation)",
        kCartesianEn + "(1-kActualCartesianPositionLimitsViolation)",
        kCartesianEn + "(2-kActualCartesianMotionGeneratorElbowLimitViolation)",
        kJointEn + "(3-kActualJointVelocityLimitsViolation)",
        kCartesianEn + "(4-kActualCartesianVelocityLimitsViolation)",
        kJointEn + "(5-kActualJointAccelerationLimitsViolation)",
        kCartesianEn + "(6-kActualJointPositionLimitsViolation)",
        kJointEn + "(7-kCommandJointPositionLimitsViolation)",
        kCartesianEn + "(8-kCommandCartesianPositionLimitsViolation)",
        kCartesianEn + "(9-kCommandCartesianMotionGeneratorElbowLimitViolation)",
        kJointEn + "(10-kCommandJointVelocityLimitsViolation)",
        kCartesianEn + "(11-kCommandCartesianVelocityLimitsViolation)",
        kJointEn + "(12-kCommandJointAccelerationLimitsViolation)",
        "Cartesian commands exceed acceleration limit. Please check path planning. "
        "(13-kCommandCartesianAccelerationLimitsViolation)",
        "Joint acceleration exceeds limit or is discontinuity. Please check path planning. "
        "(14-kCommandJointAccelerationDiscontinuity)",
        "Detected collision or EStop, motor off. (15-kCollision)",
        "Invalid cartesian frame. (16-kCartesianPositionMotionGeneratorInvalidFrame)",
        kTorqueEn + "(17-kCommandTorqueDiscontinuity)",
        kTorqueEn + "(18-kCommandTorqueRangeViolation)",
        "Network is not stable, please increase RT network tolerance. (19-kInstabilityDetection)",
    };
    for (unsigned int i = 0; i < RtErrors::kCount; ++i) {
        EXPECT_EQ(RtErrors::makeErrorMessage(i), expected[i]) << "flag " << i;
    }
    // 20 is the first number past the last flag, 19; numbers out of range give an empty text.
    EXPECT_EQ(RtErrors::makeErrorMessage(20), "");
    EXPECT_EQ(RtErrors::makeErrorMessage(1000), "");
}

TEST_F(RtErrorsTest, LanguageSelectsSentences) {
    // Index 0 selects Chinese sentences, while the "(number-name)" part stays the same in every
    // language.
    LangIndex = 0;
    EXPECT_EQ(RtErrors::makeErrorMessage(15), "检测到碰撞或者触发急停，机器人下电. (15-kCollision)");
    EXPECT_EQ(RtErrors::makeErrorMessage(17),
              "直接力矩控制力矩指令不连续，请检查客户端力矩控制指令. (17-kCommandTorqueDiscontinuity)");
    EXPECT_EQ(RtErrors::makeErrorMessage(1),
              "笛卡尔空间运动超关节限位或轨迹不连续; 或速度/加速度超过阈值; 或机器人处于奇异状态. "
              "请检查客户端规划轨迹. (1-kActualCartesianPositionLimitsViolation)");
    LangIndex = 2;  // Korean users get the English texts
    EXPECT_EQ(RtErrors::makeErrorMessage(15), "Detected collision or EStop, motor off. (15-kCollision)");
}

TEST_F(RtErrorsTest, NoFlagSetReturns) { EXPECT_NO_THROW(RtErrors{}.throwOnMotionError()); }

TEST_F(RtErrorsTest, LowestSetFlagIsReported) {
    RtErrors errors;
    // The higher flag is set first to show that the position decides, not the order of setting: 3
    // wins over 15.
    errors.flags[15] = 1;
    errors.flags[3] = 0xFF;  // any non-zero byte counts as set
    EXPECT_EQ(thrownText(errors), "realtime: rtMotion: " + kJointEn + "(3-kActualJointVelocityLimitsViolation)");

    RtErrors last;
    // The last position, so the search has to reach the end of the array; 0x80 has just its top
    // bit set.
    last.flags[19] = 0x80;
    EXPECT_EQ(thrownText(last), "realtime: rtMotion: " + RtErrors::makeErrorMessage(19));
}

TEST_F(RtErrorsTest, MotionFaultIsARealtimeControlException) {
    RtErrors errors;
    errors.flags[0] = 1;
    // EXPECT_THROW also accepts derived types, so a handler for RealtimeControlException catches
    // motion faults too.
    EXPECT_THROW(errors.throwOnMotionError(), RealtimeControlException);
}

}  // namespace
}  // namespace qorvex::internal
