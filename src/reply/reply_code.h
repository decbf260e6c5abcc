#pragma once

// The one rule by which a controller reply becomes an error code. Call sites
// differ only in what a reply that is no integer means to them (a protocol
// fault, or data they go on to read), in whether a positive reply is a
// refusal or an answer, and in the meaning some keys give to -1; all three
// are parameters, so each key states its reading where it is sent.

#include <system_error>

#include <json/value.h>

#include "reply/error_codes.h"

namespace qorvex::internal {

// Whether the controller answers a positive integer as a code of its own or
// as success (some keys answer a count, an id or a plain "done" above 0).
enum class PositiveReply { isCode, isSuccess };

// Sets `ec` from `reply` unless `ec` already holds a failure (the channel's
// own code stays): an integer reply is the controller's result code, with -1
// reported as `minusOne` and, under PositiveReply::isSuccess, every value
// above 0 as success; any other reply sets `nonInteger` (kSuccess where such
// a reply is the data the caller reads next). Never throws.
void applyReplyCode(const Json::Value& reply, std::error_code& ec, int nonInteger,
                    PositiveReply positive = PositiveReply::isCode, int minusOne = kGeneralFailure);

}  // namespace qorvex::internal
