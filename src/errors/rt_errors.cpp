#include "errors/rt_errors.h"

#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {
namespace internal {
namespace {

// The controller reports several faults with one advice sentence per kind of
// command; the rest carry their own.
enum class Advice { own, cartesian, joint, torque };

struct FaultText {
    Advice advice;
    const char* name;
    const char* own_cn;
    const char* own_en;
};

constexpr const char* kCartesianCn =
    "笛卡尔空间运动超关节限位或轨迹不连续; 或速度/加速度超过阈值; 或机器人处于奇异状态. 请检查客户端规划轨迹. ";
constexpr const char* kCartesianEn =
    "Cartesian commands exceed joint angle/velocity limit, or trajectory is discontinuity, or in "
    "singularity. Please check path planning.";
constexpr const char* kJointCn = "轴空间运动超关节限位或轨迹不连续; 或速度/加速度超过阈值, 请检查客户端规划轨迹. ";
constexpr const char* kJointEn =
    "Joint commands exceed joint angle/velocity limit, or trajectory is discontinuity. Please check "
    "path planning.";
constexpr const char* kTorqueCn = "直接力矩控制力矩指令不连续，请检查客户端力矩控制指令. ";
constexpr const char* kTorqueEn = "Torque commands are discontinuity. Please check planning.";

constexpr std::array<FaultText, RtErrors::kCount> kFaults{{
    {Advice::own, "(0-kActualJointPositionLimitsViolation)",
     "轴空间运动超关节限位或轨迹不连续, 或速度/加速度超过阈值, 请检查客户端规划轨迹. ",
     "Joint commands exceed joint limit. Please check path planning. "},
    {Advice::cartesian, "(1-kActualCartesianPositionLimitsViolation)", nullptr, nullptr},
    {Advice::cartesian, "(2-kActualCartesianMotionGeneratorElbowLimitViolation)", nullptr, nullptr},
    {Advice::joint, "(3-kActualJointVelocityLimitsViolation)", nullptr, nullptr},
    {Advice::cartesian, "(4-kActualCartesianVelocityLimitsViolation)", nullptr, nullptr},
    {Advice::joint, "(5-kActualJointAccelerationLimitsViolation)", nullptr, nullptr},
    // The controller names fault 6 like fault 0 but advises as for Cartesian motion.
    {Advice::cartesian, "(6-kActualJointPositionLimitsViolation)", nullptr, nullptr},
    {Advice::joint, "(7-kCommandJointPositionLimitsViolation)", nullptr, nullptr},
    {Advice::cartesian, "(8-kCommandCartesianPositionLimitsViolation)", nullptr, nullptr},
    {Advice::cartesian, "(9-kCommandCartesianMotionGeneratorElbowLimitViolation)", nullptr, nullptr},
    {Advice::joint, "(10-kCommandJointVelocityLimitsViolation)", nullptr, nullptr},
    {Advice::cartesian, "(11-kCommandCartesianVelocityLimitsViolation)", nullptr, nullptr},
    {Advice::joint, "(12-kCommandJointAccelerationLimitsViolation)", nullptr, nullptr},
    {Advice::own, "(13-kCommandCartesianAccelerationLimitsViolation)",
     "笛卡尔空间运动超关节限位或轨迹不连续, 或速度/加速度超过阈值, 请检查客户端规划轨迹. ",
     "Cartesian commands exceed acceleration limit. Please check path planning. "},
    {Advice::own, "(14-kCommandJointAccelerationDiscontinuity)",
     "运动超关节限位或轨迹不连续; 或速度/加速度超过阈值; 或机器人处于奇异状态, 请检查客户端规划轨迹. ",
     "Joint acceleration exceeds limit or is discontinuity. Please check path planning. "},
    {Advice::own, "(15-kCollision)", "检测到碰撞或者触发急停，机器人下电. ",
     "Detected collision or EStop, motor off. "},
    {Advice::own, "(16-kCartesianPositionMotionGeneratorInvalidFrame)",
     "笛卡尔空间运动轨迹不连续; 或速度、加速度超过阈值; 或机器人处于奇异状态, 请检查客户端规划轨迹. ",
     "Invalid cartesian frame. "},
    {Advice::torque, "(17-kCommandTorqueDiscontinuity)", nullptr, nullptr},
    {Advice::torque, "(18-kCommandTorqueRangeViolation)", nullptr, nullptr},
    {Advice::own, "(19-kInstabilityDetection)", "请检查丢包阈值的设置是否合理，或机器人是否处于上电状态. ",
     "Network is not stable, please increase RT network tolerance. "},
}};

const char* adviceOf(const FaultText& fault, bool chinese) {
    switch (fault.advice) {
        case Advice::cartesian:
            return chinese ? kCartesianCn : kCartesianEn;
        case Advice::joint:
            return chinese ? kJointCn : kJointEn;
        case Advice::torque:
            return chinese ? kTorqueCn : kTorqueEn;
        case Advice::own:
            break;
    }
    return chinese ? fault.own_cn : fault.own_en;
}

}  // namespace

std::string RtErrors::makeErrorMessage(unsigned int i) {
    const bool chinese = LangIndex.load(std::memory_order_relaxed) == 0;
    if (i >= kCount) return {};
    const FaultText& fault = kFaults[i];
    return std::string(adviceOf(fault, chinese)) + fault.name;
}

void RtErrors::throwOnMotionError() const {
    for (unsigned int i = 0; i < kCount; ++i) {
        if (flags[i] != 0) throw RealtimeMotionException(makeErrorMessage(i));
    }
}

}  // namespace internal
}  // namespace qorvex
