#pragma once

// Shared by the robot class templates and the collaborative API: the list of
// template instances, and what their replies are read with.

#include <string>
#include <system_error>

#include <json/value.h>

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot_types.h"

// Calls X(work type, axis count) once per instance of Robot_T.
#define TANDU_ROBOT_INSTANCES(X)  \
    X(WorkType::industrial, 3)    \
    X(WorkType::industrial, 4)    \
    X(WorkType::industrial, 6)    \
    X(WorkType::collaborative, 5) \
    X(WorkType::collaborative, 6) \
    X(WorkType::collaborative, 7)

// Calls X(axis count) once per instance of Cobot.
#define TANDU_COBOT_INSTANCES(X) X(5) X(6) X(7)
