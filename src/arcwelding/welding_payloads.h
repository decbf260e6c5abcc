#pragma once

// Request bodies of the welding commands queued on the motion queue. They
// follow the list rule of the other moves (motion_control/motion_payloads.h);
// the segment-on body is the exception: only the first command is written
// (null for none). Weave-off, laser-track-off and segment-off carry no data:
// their body is null.

#include <vector>

#include <json/value.h>

#include "motion_control/motion_payloads.h"
#include "tanduSDK/arc_welding.h"

namespace qorvex {

class XService;

namespace internal::motion {

using AW = ArcWelding;

// The body of a request carrying `cmds`; one info line per command written.
// Defined for every welding command type.
template <class T>
Json::Value weldingBody(const std::vector<T>& cmds, const XService& logTo);
template <>
Json::Value weldingBody(const std::vector<AW::SegOnCommand>& cmds, const XService& logTo);
template <>
Json::Value weldingBody(const std::vector<AW::WeaveOffCommand>& cmds, const XService& logTo);
template <>
Json::Value weldingBody(const std::vector<AW::LaserTrackOffCommand>& cmds, const XService& logTo);
template <>
Json::Value weldingBody(const std::vector<AW::SegOffCommand>& cmds, const XService& logTo);

// False when the command holds a value that must not reach the arm, with
// `why` naming the field and the reason: a non-finite number in what would
// be sent, a negative speed or zone other than -1, a negative rotation speed
// other than -1.0 ("not given"), an offset or rotation type its enum does
// not name, a pendulum frequency or dwell time outside its range, or a wire
// feed or retract time the direct call would refuse (command_ranges.h).
bool weldingSendable(const AW::WMoveLCommand& cmd, Refusal& why);
bool weldingSendable(const AW::WMoveCCommand& cmd, Refusal& why);
bool weldingSendable(const AW::WMoveCFCommand& cmd, Refusal& why);
bool weldingSendable(const AW::WMoveLPendulumCommand& cmd, Refusal& why);
bool weldingSendable(const AW::FeedOnWireCommand& cmd, Refusal& why);
bool weldingSendable(const AW::FeedBackWireCommand& cmd, Refusal& why);
// The other process commands hold names only.
template <class T>
bool weldingSendable(const T&, Refusal&) {
    return true;
}

template <class T>
struct BuiltByWeldingBody {
    static Json::Value body(const std::vector<T>& cmds, const XService& logTo) { return weldingBody(cmds, logTo); }
    static bool sendable(const std::vector<T>& cmds, Refusal& why) {
        return eachSendable(cmds, why, [](const T& cmd, Refusal& refusal) { return weldingSendable(cmd, refusal); });
    }
};

// Every welding append reports a failed immediate send, whatever the
// controller's interface version: the process commands must not be lost
// silently between the moves that need them.
#define TANDU_WELDING_KIND(Type, kind, prefix)                                         \
    template <>                                                                        \
    struct CommandTraits<AW::Type> : BuiltByWeldingBody<AW::Type> {                    \
        static constexpr CommandKind value{kind, prefix, true, "arc_weld_sdk.", true}; \
    };
TANDU_WELDING_KIND(WMoveLCommand, "wmovel", "wl")
TANDU_WELDING_KIND(WMoveCCommand, "wmovec", "wc")
TANDU_WELDING_KIND(WMoveCFCommand, "wmovecf", "wcf")
TANDU_WELDING_KIND(WMoveLPendulumCommand, "wmovelpendulum", "wl_pendulum")
TANDU_WELDING_KIND(ArcOnCommand, "arc_on", "arc_on")
TANDU_WELDING_KIND(ArcOffCommand, "arc_off", "arc_off")
TANDU_WELDING_KIND(FeedOnWireCommand, "wire_feed", "feed_on_wire")
TANDU_WELDING_KIND(FeedBackWireCommand, "wire_feed", "feed_back_wire")
TANDU_WELDING_KIND(WeaveOnCommand, "weave_on", "weave_on")
TANDU_WELDING_KIND(WeaveOffCommand, "weave_off", "weave_off")
TANDU_WELDING_KIND(LaserTrackOnCommand, "laser_track_on", "laser_track_on")
TANDU_WELDING_KIND(LaserTrackOffCommand, "laser_track_off", "laser_track_off")
TANDU_WELDING_KIND(SegOnCommand, "seg_on", "seg_on")
TANDU_WELDING_KIND(SegOffCommand, "seg_off", "seg_off")
#undef TANDU_WELDING_KIND

}  // namespace internal::motion
}  // namespace qorvex
