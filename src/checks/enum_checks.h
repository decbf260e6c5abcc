#pragma once

// Whether a value of a public enum is one the enum names. An application (or
// the Python module) can cast any integer to an enum; a call refuses such a
// value before it sends anything, as it refuses a number out of range.
//
// One line per enum: how many values it names, numbered from 0. The `unknown`
// members (-1) are what getters report when the controller's answer is not
// understood; no call takes them.

#include <type_traits>

#include "tanduSDK/arc_welding.h"
#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/motion_command.h"
#include "tanduSDK/welding.h"

namespace qorvex::internal {

template <class E>
struct EnumCount;

template <class E, int N>
struct Named : std::integral_constant<int, N> {};

// clang-format off
template <> struct EnumCount<OperateMode> : Named<OperateMode, 2> {};
template <> struct EnumCount<MotionControlMode> : Named<MotionControlMode, 4> {};
template <> struct EnumCount<RtControllerMode> : Named<RtControllerMode, 5> {};
template <> struct EnumCount<CoordinateType> : Named<CoordinateType, 2> {};
template <> struct EnumCount<FrameType> : Named<FrameType, 7> {};
template <> struct EnumCount<StopLevel> : Named<StopLevel, 4> {};
template <> struct EnumCount<AvoidSingularityMethod> : Named<AvoidSingularityMethod, 3> {};
template <> struct EnumCount<Event> : Named<Event, 9> {};
template <> struct EnumCount<JogOpt::Space> : Named<JogOpt::Space, 8> {};
template <> struct EnumCount<DragParameter::Space> : Named<DragParameter::Space, 2> {};
template <> struct EnumCount<DragParameter::Type> : Named<DragParameter::Type, 3> {};
template <> struct EnumCount<TabroOpt::Vout> : Named<TabroOpt::Vout, 4> {};
template <> struct EnumCount<MoveCFCommand::RotType> : Named<MoveCFCommand::RotType, 3> {};
template <> struct EnumCount<CartesianPosition::Offset::Type> : Named<CartesianPosition::Offset::Type, 3> {};
template <> struct EnumCount<WeavingType> : Named<WeavingType, 3> {};
template <> struct EnumCount<DwellType> : Named<DwellType, 2> {};
template <> struct EnumCount<ArcWelding::WeldMode> : Named<ArcWelding::WeldMode, 3> {};
template <> struct EnumCount<ArcWelding::LaserSensorType> : Named<ArcWelding::LaserSensorType, 3> {};
template <> struct EnumCount<LogInfo::Level> : Named<LogInfo::Level, 3> {};
// clang-format on

template <class E>
constexpr bool namedValue(E value) noexcept {
    const auto number = static_cast<long long>(static_cast<std::underlying_type_t<E>>(value));
    return number >= 0 && number < EnumCount<E>::value;
}

}  // namespace qorvex::internal
