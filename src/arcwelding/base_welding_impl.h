#pragma once

// The private part of a welding service (weaving, laser tracking, weld
// offsets): the same share of the robot's command channel and request
// helpers as the arc-welding service, and the ways its operations read the
// controller's answers.

#include <memory>
#include <optional>
#include <system_error>

#include <json/value.h>

#include "arcwelding/arc_welding_impl.h"
#include "tanduSDK/welding.h"

namespace qorvex {

class BaseWelding::Impl : public ArcWelding::Impl {
public:
    using ArcWelding::Impl::Impl;
};

namespace internal::weld {

// How an operation reads the controller's answer to a command, unless the
// channel already failed (ec kept). A number is always the controller's
// code (a real truncated; one outside the int range is unreadable).
struct ReplyReading {
    // An object's "error" member is the controller's code too.
    bool errorMember;
    // Null reads as 0 and a boolean as 1 or 0, and any other answer is
    // unreadable (257); when false, any other answer is success.
    bool strict;
};
// Weaving and tracking commands whose answer is the result code.
inline constexpr ReplyReading kResultCode{true, true};
// Commands answered with a code or with data of no interest to the caller:
// only a code or an "error" member is a refusal.
inline constexpr ReplyReading kRefusalOnly{true, false};
// Commands whose refusal comes only as a number.
inline constexpr ReplyReading kNumberOnly{false, false};

void readReplyCode(const Json::Value& reply, ReplyReading reading, std::error_code& ec);

// A number other than a boolean, as an int (reals truncated); empty for
// anything else and for numbers outside the int range.
std::optional<int> replyInteger(const Json::Value& value);
// Whether the answer is a number (a boolean is none).
bool isNumber(const Json::Value& value);
// The controller's code in a number, or 257 when it fits no code.
std::error_code codeIn(const Json::Value& value);

// {"trans": [x, y, z], "rot": [roll, pitch, yaw]}
Json::Value frameJson(const Frame& frame);
// A frame from {"trans", "rot"}: each used only as an array of at least three
// numbers, "rot" only when "trans" was used; the rest, and the matrix form, zero.
Frame frameFromJson(const Json::Value& value);

}  // namespace internal::weld
}  // namespace qorvex
