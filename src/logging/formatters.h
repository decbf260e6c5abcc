#pragma once

// Log forms of the library's types for fmt placeholders. The texts are part
// of the log format that users read and search.
//
// Most enums print as a word honouring the placeholder's fill, alignment,
// width and precision; the others (and every record) read the format
// options and ignore them.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "tanduSDK/base.h"
#include "tanduSDK/motion_command.h"

namespace qorvex {
namespace internal {

// Words of enum values in log lines; a value outside the enum gives the
// fallback word ("invalid", "unknown", or "Idle" for MotionControlMode).
std::string_view logWord(JogOpt::Space value);
std::string_view logWord(MoveCFCommand::RotType value);
std::string_view logWord(OperateMode value);
std::string_view logWord(AvoidSingularityMethod value);
std::string_view logWord(Event value);
std::string_view logWord(FrameType value);
std::string_view logWord(MotionControlMode value);
std::string_view logWord(DragParameter::Space value);
std::string_view logWord(DragParameter::Type value);
std::string_view logWord(TabroOpt::Vout value);
std::string_view logWord(StopLevel value);
std::string_view logWord(RtControllerMode value);
/// "offs", "relTool", and empty for none or a value outside the enum.
std::string_view logWord(CartesianPosition::Offset::Type value);

namespace fmt_support {

/// Reads the format options up to the closing brace and ignores them.
struct IgnoreSpecs {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
};

/// An enum printed as its word with the placeholder's text options; a
/// presentation type other than none, 's' or '?' is a format error.
template <class E>
struct SpecWordFormatter : fmt::formatter<fmt::string_view> {
    template <class FormatContext>
    auto format(E value, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string_view word = logWord(value);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(word.data(), word.size()), ctx);
    }
};

/// An enum printed as its bare word, whatever the format options say.
template <class E>
struct PlainWordFormatter : IgnoreSpecs {
    template <class FormatContext>
    auto format(E value, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string_view word = logWord(value);
        return std::copy(word.begin(), word.end(), ctx.out());
    }
};

}  // namespace fmt_support
}  // namespace internal
}  // namespace qorvex

// Enums that honour the format options.
template <>
struct fmt::formatter<qorvex::JogOpt::Space> : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::JogOpt::Space> {
};
template <>
struct fmt::formatter<qorvex::MoveCFCommand::RotType>
    : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::MoveCFCommand::RotType> {};
template <>
struct fmt::formatter<qorvex::OperateMode> : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::OperateMode> {};
template <>
struct fmt::formatter<qorvex::AvoidSingularityMethod>
    : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::AvoidSingularityMethod> {};
template <>
struct fmt::formatter<qorvex::Event> : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::Event> {};
template <>
struct fmt::formatter<qorvex::FrameType> : qorvex::internal::fmt_support::SpecWordFormatter<qorvex::FrameType> {};

// Enums that print their bare word.
template <>
struct fmt::formatter<qorvex::MotionControlMode>
    : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::MotionControlMode> {};
template <>
struct fmt::formatter<qorvex::DragParameter::Space>
    : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::DragParameter::Space> {};
template <>
struct fmt::formatter<qorvex::DragParameter::Type>
    : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::DragParameter::Type> {};
template <>
struct fmt::formatter<qorvex::TabroOpt::Vout>
    : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::TabroOpt::Vout> {};
template <>
struct fmt::formatter<qorvex::StopLevel> : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::StopLevel> {};
template <>
struct fmt::formatter<qorvex::RtControllerMode>
    : qorvex::internal::fmt_support::PlainWordFormatter<qorvex::RtControllerMode> {};

// Records. A std::vector<CartesianPosition> prints through fmt's range
// formatter, element by element in the form below, with fmt's range options.

/// "trans:[x, y, z], rpy:[rx, ry, rz]"; the matrix form is not printed.
template <>
struct fmt::formatter<qorvex::Frame> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::Frame& frame, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::format_to(ctx.out(), "trans:{}, rpy:{}", frame.trans, frame.rpy);
    }
};

/// The Frame form, then ", conf:[...]" and ", external:[...]" when given.
template <>
struct fmt::formatter<qorvex::CartesianPosition> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::CartesianPosition& posture, FormatContext& ctx) const -> decltype(ctx.out()) {
        auto out = fmt::format_to(ctx.out(), "trans:{}, rpy:{}", posture.trans, posture.rpy);
        if (!posture.confData.empty()) out = fmt::format_to(out, ", conf:{}", posture.confData);
        if (!posture.external.empty()) out = fmt::format_to(out, ", external:{}", posture.external);
        return out;
    }
};

/// Nothing for an offset of type none, else "offset:<type> <frame>".
template <>
struct fmt::formatter<qorvex::CartesianPosition::Offset> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::CartesianPosition::Offset& offset, FormatContext& ctx) const -> decltype(ctx.out()) {
        if (offset.type == qorvex::CartesianPosition::Offset::none) return ctx.out();
        return fmt::format_to(ctx.out(), "offset:{} {}", qorvex::internal::logWord(offset.type), offset.frame);
    }
};

/// "joints:[...]", with ", external:[...]" when given.
template <>
struct fmt::formatter<qorvex::JointPosition> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::JointPosition& joints, FormatContext& ctx) const -> decltype(ctx.out()) {
        if (joints.external.empty()) return fmt::format_to(ctx.out(), "joints:{}", joints.joints);
        return fmt::format_to(ctx.out(), "joints:{}, external:{}", joints.joints, joints.external);
    }
};

/// "m:<mass>, cog:[...]"; the inertia is not printed.
template <>
struct fmt::formatter<qorvex::Load> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::Load& load, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::format_to(ctx.out(), "m:{}, cog:{}", load.mass, load.cog);
    }
};

/// "end:<frame>, ref:<frame>, load:<load>"
template <>
struct fmt::formatter<qorvex::Toolset> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const qorvex::Toolset& toolset, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::format_to(ctx.out(), "end:{}, ref:{}, load:{}", toolset.end, toolset.ref, toolset.load);
    }
};

/// "<value>,<message>" with the message in the current language, copied
/// verbatim.
template <>
struct fmt::formatter<std::error_code> : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const std::error_code& ec, FormatContext& ctx) const -> decltype(ctx.out()) {
        auto out = fmt::format_to(ctx.out(), "{},", ec.value());
        const std::string message = ec.message();
        return std::copy(message.begin(), message.end(), out);
    }
};
