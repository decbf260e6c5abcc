#pragma once

// How force control reads the controller's answers. Answers are untrusted:
// every shape ends in an error code, none in an exception.

#include <system_error>

#include <json/value.h>

namespace qorvex::internal::fc {

// The answer to a command, unless the channel already failed: an integer is
// the result code (0 success), an object's "error" member is the code, and
// any other answer (null, a text, an object without "error") is success. An
// integer or "error" that is no 32-bit integer is -260.
void replyToError(const Json::Value& reply, std::error_code& ec);

// True when `reply` is a result code, which is then stored in ec (-260 for
// an integer out of range); false for any other answer.
bool takeCode(const Json::Value& reply, std::error_code& ec);

}  // namespace qorvex::internal::fc
