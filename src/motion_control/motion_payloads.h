#pragma once

// Request bodies of the non-real-time motion commands.
//
// Every command type has a kind (its request key is "move." followed by it)
// and an id prefix for the string ids of queued requests. A body is made of
// one point object per command: the command's own point object for a list of
// one, {"path": [point objects]} for longer lists. Waits are the exception:
// their body is {"time": seconds} of the first command.
//
// The builders compute no geometry: speeds and zones go from millimetres to
// metres, everything else is copied. What they will not do is send a number
// the arm cannot take: `sendable` tells the callers whether a list may be
// built at all.

#include <vector>

#include <fmt/format.h>
#include <json/value.h>

#include "errors/refusal.h"
#include "tanduSDK/base.h"
#include "tanduSDK/motion_command.h"

namespace qorvex {

class XService;

namespace internal::motion {

using internal::Refusal;

struct CommandKind {
    const char* kind;    // request key after keyPrefix
    const char* prefix;  // id prefix of a queued request
    // Whether a queued request's points count towards the points in flight,
    // and whether sending it at once waits for the controller's reply. Only
    // waits do neither: the controller reports nothing for them.
    bool counted;
    const char* keyPrefix = "move.";
    // Whether a failed immediate send is reported to the appending caller
    // whatever the controller's interface version.
    bool reportsSend = false;
};

template <class T>
Json::Value requestBody(const std::vector<T>& cmds, const XService& logTo);
template <class T>
bool sendable(const std::vector<T>& cmds, Refusal& why);

// False when a joint target names fewer joints than the robot's `axes`
// (internal::fillsAxes, the rule of every call taking joint values), with
// `why` naming the command. Only absolute joint moves carry joint targets.
template <class T>
bool fitsAxes(const std::vector<T>& /*cmds*/, int /*axes*/, Refusal& /*why*/) {
    return true;
}
bool fitsAxes(const std::vector<MoveAbsJCommand>& cmds, int axes, Refusal& why);

// How the queue builds and checks a list of T; every CommandTraits has them.
template <class T>
struct BuiltByRequestBody {
    static Json::Value body(const std::vector<T>& cmds, const XService& logTo) { return requestBody(cmds, logTo); }
    static bool sendable(const std::vector<T>& cmds, Refusal& why) { return motion::sendable(cmds, why); }
};

template <class T>
struct CommandTraits;
template <>
struct CommandTraits<MoveAbsJCommand> : BuiltByRequestBody<MoveAbsJCommand> {
    static constexpr CommandKind value{"j", "absj", true};
};
template <>
struct CommandTraits<MoveJCommand> : BuiltByRequestBody<MoveJCommand> {
    static constexpr CommandKind value{"jc", "j", true};
};
template <>
struct CommandTraits<MoveLCommand> : BuiltByRequestBody<MoveLCommand> {
    static constexpr CommandKind value{"l", "l", true};
};
template <>
struct CommandTraits<MoveCCommand> : BuiltByRequestBody<MoveCCommand> {
    static constexpr CommandKind value{"c", "c", true};
};
template <>
struct CommandTraits<MoveCFCommand> : BuiltByRequestBody<MoveCFCommand> {
    static constexpr CommandKind value{"cf", "cf", true};
};
template <>
struct CommandTraits<MoveSPCommand> : BuiltByRequestBody<MoveSPCommand> {
    static constexpr CommandKind value{"sp", "sp", true};
};
template <>
struct CommandTraits<PulseLCommand> : BuiltByRequestBody<PulseLCommand> {
    static constexpr CommandKind value{"pulse.l", "pulsel", true};
};
template <>
struct CommandTraits<MoveWaitCommand> : BuiltByRequestBody<MoveWaitCommand> {
    static constexpr CommandKind value{"wait", "wait", false};
};

// The body of a request carrying `cmds` (at least one). Writes one info line
// per command (none for waits) to the process-wide logger and then to the
// channel's robot logger. Defined for the eight command types above.
template <class T>
Json::Value requestBody(const std::vector<T>& cmds, const XService& logTo);
template <>
Json::Value requestBody(const std::vector<MoveWaitCommand>& cmds, const XService& logTo);

// The pieces every point object shares: "point" (the target), "traj" and
// "custom". `rate` is the command's joint or rotation speed, written under
// `rateKey` (a string literal: it is kept, not copied) when it is not
// negative.
Json::Value basePoint(Json::Value target, const NrtCommand& cmd, double rate, const char* rateKey);

// Whether either logger writes info lines: formatting a point's line costs
// more than building its JSON.
bool logging(const XService& to);

// The list rule of every body: one command's object alone, several as
// {"path": [objects]}, none as {"path": []}; `logPoint(cmd, logTo)` writes
// each command's line in list order.
template <class T, class MakePoint, class LogPoint>
Json::Value listBody(const std::vector<T>& cmds, const XService& logTo, MakePoint makePoint, LogPoint logPoint) {
    const bool log = logging(logTo);
    if (cmds.size() == 1) {
        Json::Value point = makePoint(cmds.front());
        if (log) logPoint(cmds.front(), logTo);
        return point;
    }
    Json::Value body(Json::objectValue);
    Json::Value& path = body[Json::StaticString("path")] = Json::Value(Json::arrayValue);
    for (const T& cmd : cmds) {
        path.append(makePoint(cmd));
        if (log) logPoint(cmd, logTo);
    }
    return body;
}

// The point object of one command, without log lines.
Json::Value pointObject(const MoveAbsJCommand& cmd);
Json::Value pointObject(const MoveJCommand& cmd);
Json::Value pointObject(const MoveLCommand& cmd);
Json::Value pointObject(const MoveCCommand& cmd);
Json::Value pointObject(const MoveCFCommand& cmd);
Json::Value pointObject(const MoveSPCommand& cmd);
Json::Value pointObject(const PulseLCommand& cmd);

// False when the command holds a number that must not reach the arm, with
// `why` naming the field and the reason: a non-finite value anywhere in what
// would be sent, a negative speed or zone other than -1 ("not given"), a
// negative wait, or a number outside the range its field documents
// (command_ranges.h): a joint speed above 1, a pulse period width or time out
// of its range.
bool sendable(const MoveAbsJCommand& cmd, Refusal& why);
bool sendable(const MoveJCommand& cmd, Refusal& why);
bool sendable(const MoveLCommand& cmd, Refusal& why);
bool sendable(const MoveCCommand& cmd, Refusal& why);
bool sendable(const MoveCFCommand& cmd, Refusal& why);
bool sendable(const MoveSPCommand& cmd, Refusal& why);
bool sendable(const PulseLCommand& cmd, Refusal& why);
bool sendable(const MoveWaitCommand& cmd, Refusal& why);
// False for a non-finite number in the target or in an offset frame that is
// sent, and for an offset type the enum does not name; `why` names the field
// as given.
bool sendable(const CartesianPosition& target, const CartesianPosition::Offset& offset, Refusal& why,
              const char* targetField, const char* offsetField);

// Every command sendable; `why` names the first that is not by its index.
template <class Check, class T>
bool eachSendable(const std::vector<T>& cmds, Refusal& why, Check check) {
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        if (!check(cmds[i], why)) {
            why.locate(fmt::format("commands[{}]", i));
            return false;
        }
    }
    return true;
}

template <class T>
bool sendable(const std::vector<T>& cmds, Refusal& why) {
    return eachSendable(cmds, why, [](const T& cmd, Refusal& refusal) { return sendable(cmd, refusal); });
}

// False when `value` holds a non-finite number at any depth.
bool finiteJson(const Json::Value& value);

}  // namespace internal::motion
}  // namespace qorvex
