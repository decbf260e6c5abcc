#pragma once

// Reading the controller's replies to the model requests. Replies are
// untrusted: every reader refuses a value of the wrong shape with the code
// its operation reports for an unusable reply, and none throws.

#include <cstddef>
#include <system_error>
#include <vector>

#include <json/value.h>

#include "reply/error_codes.h"
#include "tanduSDK/base.h"

namespace qorvex::internal::model {

// The first `count` numbers of the array `value` into `out`; false (out
// untouched) when it is not an array of at least `count` finite numbers.
bool readNumbers(const Json::Value& value, std::size_t count, double* out);
// Every element of the array `value`; false when one is not a finite number.
bool readAllNumbers(const Json::Value& value, std::vector<double>& out);

// "sys.calc.ik": `axes` joint values into `joints` (written only on success).
void decodeIk(const Json::Value& reply, std::size_t axes, double* joints, std::error_code& ec);
// "sys.calc.fk": the pose under "data"; `pose` written only on success.
void decodeFk(const Json::Value& reply, CartesianPosition& pose, std::error_code& ec);
// "utils.calc.all.ik": solutions of at least `axes` joints each, appended to
// `solutions` and `confs` (the latter cleared first once the list is found).
void decodeAllIk(const Json::Value& reply, std::size_t axes, std::vector<std::vector<double>>& solutions,
                 std::vector<std::vector<int>>& confs, std::error_code& ec);
// "eci.robot_model": "rd" (21, divided by 1000), "wf" (66), "nf" (45), every
// value finite; -260 otherwise.
void decodeRobotModel(const Json::Value& reply, std::vector<double>& dims, std::vector<double>& wf,
                      std::vector<double>& nf, std::error_code& ec);

}  // namespace qorvex::internal::model
