#pragma once

// Request bodies of the welding commands queued on the motion queue. They
// follow the list rule of the other moves (motion_control/motion_payloads.h);
// the segment-on body is the exception: only the first command is written
// (null for none). Weave-off, laser-track-off and segment-off carry no data:
// their body is null.

#include <vector>

#include <json/value.h>

#include "tanduSDK/arc_welding.h"

namespace qorvex {

class XService;

namespace internal::motion {

using AW = ArcWelding;

// The body of a request carrying `cmds`; one info line per command written.
Json::Value weldingBody(const std::vector<AW::WMoveLCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::WMoveCCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::WMoveCFCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::WMoveLPendulumCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::ArcOnCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::ArcOffCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::FeedOnWireCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::FeedBackWireCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::WeaveOnCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::LaserTrackOnCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::SegOnCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::WeaveOffCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::LaserTrackOffCommand>& cmds, const XService& logTo);
Json::Value weldingBody(const std::vector<AW::SegOffCommand>& cmds, const XService& logTo);

// False when the command holds a number that must not reach the arm: a
// non-finite value in what would be sent, a negative speed or zone other
// than -1, or a negative rotation speed other than -1.0 ("not given").
bool weldingSendable(const AW::WMoveLCommand& cmd);
bool weldingSendable(const AW::WMoveCCommand& cmd);
bool weldingSendable(const AW::WMoveCFCommand& cmd);
bool weldingSendable(const AW::WMoveLPendulumCommand& cmd);
bool weldingSendable(const AW::FeedOnWireCommand& cmd);
bool weldingSendable(const AW::FeedBackWireCommand& cmd);
// The other process commands hold names only.
template <class T>
bool weldingSendable(const T&) {
    return true;
}

}  // namespace internal::motion
}  // namespace qorvex
