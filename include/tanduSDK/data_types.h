#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

/// Robot information read from the controller.
struct Info {
    std::string id;       ///< the robot's unique id
    std::string mac;      ///< controller MAC address
    std::string version;  ///< controller version
    std::string type;     ///< robot model name
    int joint_num = 0;    ///< number of axes
};

/// A tool or a work object as stored on the controller. For a work object,
/// `pos` is already expressed relative to its user frame.
struct TANDU_API WorkToolInfo {
    WorkToolInfo() = default;
    /// Every field but `alias`.
    WorkToolInfo(std::string name, bool robotHeld, const Frame& pos, const Load& load);

    std::string name;        ///< the name in the project
    std::string alias;       ///< reserved; not filled by the library
    bool robotHeld = false;  ///< held by the robot (a tool) or fixed in the cell
    Frame pos;               ///< the frame: a tool's relative to the flange, a work object's relative to its user frame
    Load load;               ///< the load it adds
};

/// A robot-language project and its tasks.
struct TANDU_API QLProjectInfo {
    QLProjectInfo() = default;
    /// A project named `name`, without tasks.
    QLProjectInfo(std::string name);

    std::string name;                   ///< project name
    std::vector<std::string> taskList;  ///< its tasks' names
};

/// One entry of the controller's log.
struct TANDU_API LogInfo {
    /// Levels a log query filters by.
    enum Level : uint32_t { info = 0, warning = 1, error = 2 };

    LogInfo() = default;
    /// Every field.
    LogInfo(int id, std::string timestamp, std::string content, std::string repair);

    int id = 0;             ///< the entry's code
    std::string timestamp;  ///< when it was logged, as the controller writes it
    std::string content;    ///< what happened
    std::string repair;     ///< how to remedy it
};

/// A signal bound to a scheduler station.
struct SignalBinding {
    std::string type;  ///< "DI", "DO" or "REG"
    std::string name;  ///< port name
};

/// Settings of one station of the controller's task scheduler.
struct TANDU_API SchedEntry {
    SchedEntry() = default;
    /// Every field.
    SchedEntry(int id, bool enable, const std::string& name, int count, const SignalBinding& register_binding,
               const SignalBinding& register_cancel, const SignalBinding& register_status);

    int id = 0;                      ///< station number
    bool enable = false;             ///< the station is in use
    std::string name;                ///< project name
    int count = 0;                   ///< number of loops
    SignalBinding register_binding;  ///< input that registers (reserves) the station
    SignalBinding register_cancel;   ///< input that cancels the registration
    SignalBinding register_status;   ///< output that shows the registration state
};

/// The scheduler's eight stations.
struct TANDU_API SchedSetting {
    /// Stations 1 to 8, disabled, one loop, inputs typed "DI", status "DO".
    SchedSetting();

    /// Entry of station `n` counted from 1; an out-of-range number is clamped
    /// to the first or last station.
    SchedEntry& get(int n);
    /// As the form above, read-only.
    const SchedEntry& get(int n) const;

    std::array<SchedEntry, 8> schedEntrys;  ///< stations 1 to 8, in order
};

/// Run state of one scheduler station.
struct SchedStatus {
    int id = 0;         ///< station number
    std::string state;  ///< "running", "unregister", "register" or "pause"
    int rank = 0;       ///< position in the run order
    int count = 0;      ///< current loop count
};

/// States of keys 1 to 7 of the end-effector keypad.
struct KeyPadState {
    bool key1_state = false;  ///< pressed
    bool key2_state = false;  ///< pressed
    bool key3_state = false;  ///< pressed
    bool key4_state = false;  ///< pressed
    bool key5_state = false;  ///< pressed
    bool key6_state = false;  ///< pressed
    bool key7_state = false;  ///< pressed
};

/// Result of a frame calibration.
struct FrameCalibrationResult {
    Frame frame;                     ///< the calibrated frame, m and rad
    std::array<double, 3> errors{};  ///< minimum, mean and maximum deviation of the samples, m
};

}  // namespace qorvex
