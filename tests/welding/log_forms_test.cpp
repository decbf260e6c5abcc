// The log forms of the records, against the texts users search their logs
// for.

#include <fmt/format.h>

#include "arcwelding/record_codec.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using AW = ArcWelding;

// A record already turned into text, next to the text it must equal. Records of different types
// can share one table this way, because the formatting happens while the table is built and the
// test compares two strings.
struct LogForm {
    const char* label;
    std::string text;
    const char* expected;
};

// Shows the label in GoogleTest's output; the full texts appear anyway when the comparison fails.
void PrintTo(const LogForm& f, std::ostream* out) { *out << f.label; }

// Makes a curve in which only the points vary, so the two curve rows differ just in how a filled
// and an empty list are printed.
AW::CharacteristicCurveData curve(std::vector<std::array<double, 2>> points) {
    AW::CharacteristicCurveData c;
    c.name = "c1";
    c.intercept = 1.5;
    c.slope = 2;
    c.points = std::move(points);
    return c;
}

// The log labels are a form of their own and need not match the JSON keys: LaserTrackData logs
// "length" where its JSON has "max_invalid_length", and a sensor logs "name" where its JSON has
// "device_name". Renaming a label to match the JSON would break these rows. The IOSetting row
// compares the first 88 characters, which end inside the second binding's "enable".
std::vector<LogForm> logForms() {
    AW::LaserSensorCfg unknownSensor;
    // A number without a named sensor type behind it, which must print as "Unknown" rather than
    // fail.
    unknownSensor.type = static_cast<AW::LaserSensorType>(9);
    AW::WeaveData weave;
    // Three different values show which element gets which label: the log names them left, middle
    // and right, whereas the JSON form of the same field is a plain list.
    weave.dwell_time = {1, 2, 3};
    AW::HandeyeData handeye;
    // Whole doubles are logged without a decimal part, so this prints as [1, 2.5, 3]. The JSON
    // forms write 1.0 for the same value.
    handeye.transVector = {1, 2.5, 3};
    AW::WelderStatus status;
    // The log shows the error's number, -67703, and not its message or category.
    status.running_error = internal::makeError(-67703);
    return {
        {"ArcOnData", fmt::format("{}", AW::ArcOnData{}),
         "name: default, annotation: , mode: flat_characteristic, current_mode: current, voltage_mode: unified, "
         "current: 0, voltage: 0, hold_time: 200, detect_time: 2000, confirm_time: 200, preflow_time: 200, "
         "prearc_time: 0, slow_wire_feed_speed: 1, pre_wirefeed_time: 200, ramp_time: 200, re_arcon: {enable: false, "
         "retry_time: 3, wire_retract_delay_time: 50, wire_retract_time: 200, current_step: 0, voltage_step: 0}, "
         "scratch_arcon: {enable: false, distance: 20, back_speed: 50, step: 5}"},
        {"ArcData", fmt::format("{}", AW::ArcData{}),
         "name: default, annotation: , mode: flat_characteristic, current_mode: current, voltage_mode: unified, "
         "current: 0, voltage: 0, weld_speed: 10, ramp_time: 200, arc_break_param: {detect_time: 200, "
         "arc_break_option: stop_and_alarm, restart_back_distance: 10}"},
        {"WeaveData", fmt::format("{}", weave),
         "name: default, annotation: , weaving_reference: cycle, pattern: triangular, weave_length_frequency: 0.1, "
         "amplitude: {left: 0.1, right: 0.1}, dwell_type: robot_stay, dwell_time: {left: 1, middle: 2, right: 3}, "
         "radius: 0.1, phase_invert: false, elevation_type: v_pattern, elevation_angle: {left: 0, right: 0}, "
         "inclination_angle: 0, acc: 0.5, jerk: 5"},
        {"LaserTrackData", fmt::format("{}", AW::LaserTrackData{}),
         "name: default, job_number: 0, y_comp: false, z_comp: false, length: 10"},
        {"UnknownSensorType", fmt::format("{}", unknownSensor),
         "name: sensor0, ip: 192.168.1.100, port: 502, type: Unknown, overtime: 1000, communication_cycle: 70"},
        {"CurveWithPoints", fmt::format("{}", curve({{10, 20}, {30, 40}})),
         "name: c1, intercept: 1.5, points: [(10, 20), (30, 40)], slope: 2"},
        {"CurveWithoutPoints", fmt::format("{}", curve({})), "name: c1, intercept: 1.5, points: [], slope: 2"},
        {"WelderSettingPutsTheMakerFirst", fmt::format("{}", AW::WelderSetting{}),
         "mfr: , model: , protocol: ethercat, current_type: 0, current_file: , voltage_file: , wire_diameter: 0, "
         "shielding_gas: , program_number: 0"},
        {"WelderStatus", fmt::format("{}", status),
         "current: 0, voltage: 0, state: disabled, speed: 0, running_error: -67703, welding_name: , arc_welding: -1, "
         "distance: 0, num: 0"},
        {"HandeyeData", fmt::format("{}", handeye),
         "name: , mode: false, xyz_abc: [0, 0, 0, 0, 0, 0], rotMatrix: [0, 0, 0, 0, 0, 0, 0, 0, 0], "
         "transVector: [1, 2.5, 3]"},
        {"CalibrationResult", fmt::format("{}", AW::CalibrationResult{}),
         "id: 0, p_robot: [0, 0, 0, 0, 0, 0], p_laser: [0, 0, 0]"},
        {"ArcTrackParam", fmt::format("{}", AW::ArcTrackParam{}),
         "name: , annotation: , delay_time: 0, cycle: 6, lr_enable: false, ud_enable: false, lr_param: {pid: 5, "
         "curr_bias_offset: 5, min_compensation: 0.01, max_compensation: 0.7}, ud_param: {pid: 5, curr_bias_offset: "
         "5, min_compensation: 0.01, max_compensation: 0.7, base_current: 0, sampling_start_period: 5, "
         "sampling_duration_period: 1}"},
        {"IOSettingBindingsWithoutBraces", fmt::format("{}", AW::IOSetting{}).substr(0, 88),
         "arc_on: name: , type: 0, bias: 0, enable: false, wire_feed: name: , type: 0, bias: 0, en"},
        {"WeldModes",
         fmt::format("{} {} {} {}", AW::WeldMode::TestRun, AW::WeldMode::Simu, AW::WeldMode::Real,
                     static_cast<AW::WeldMode>(5)),
         "TestRun Simu Real unknown"},
    };
}

class LogFormTest : public ::testing::TestWithParam<LogForm> {};

// Nothing is formatted here; both strings come from the row. A change in a record's defaults also
// fails this test, since many rows format a default record.
TEST_P(LogFormTest, IsTheDocumentedText) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// The labels serve as test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Records, LogFormTest, ::testing::ValuesIn(logForms()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex::testing
