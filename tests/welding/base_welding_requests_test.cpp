// What every weaving, laser-tracking and weld-offset operation sends: the
// request verb, key and body, against the texts the controller reads.

#include <functional>

#include "base_welding_fixture.h"

namespace qorvex::testing {
namespace {

using Call = std::function<void(BaseWelding&, std::error_code&)>;

// One row of the request table. SendsExactlyThisBody makes the call, looks up the captured
// requests by key, and compares verb and payload with what the row states. The body may be broken
// over lines and may use the letter P for a point, because the test runs it through withPoint()
// and golden() before comparing.
struct Golden {
    const char* label;
    // Receives the fixture's error code by reference. The test checks that code after the call, so
    // a row has to pass it on to the operation it exercises.
    Call call;
    const char* key;
    const char* verb;
    const char* body;
};

// GoogleTest finds this by argument-dependent lookup and prints the label when a row fails. It has
// to stay in the namespace of Golden to be found.
void PrintTo(const Golden& g, std::ostream* out) { *out << g.label; }

// Six different values, so an element that changes place or a trans mixed up with a rot shows in
// the body. kPointJson spells out the same numbers by hand, and the two must be changed together.
const Frame kPoint{1, 2, 3, 0.1, 0.2, 0.3};
const Frame kOffset{0.5, 0, -0.5, 0, 0, 1};

// Must not contain a capital P. withPoint() scans on into the text it has just inserted, and a P
// in here would be expanded again without end.
constexpr const char* kPointJson = R"({"trans":[1.0,2.0,3.0],"rot":[0.1,0.2,0.3]})";

// Replaces each capital P in the text, wherever it stands: "[P,P]" becomes an array of two full
// points. A body therefore cannot use a key or value with a capital P of its own.
std::string withPoint(std::string text) {
    // The search resumes one character after the start of the inserted text, not after its end. It
    // still terminates, because kPointJson holds no further match.
    for (auto at = text.find("P"); at != std::string::npos; at = text.find("P", at + 1)) {
        text.replace(at, 1, kPointJson);
    }
    return text;
}

// Gives each field a value that differs from the one in the WeaveParametersDefaultRecord row, for
// example radius 0.002 against 0.001. A field that was dropped or sent with its default would
// change the body.
WeaveParams everyWeaveField() {
    WeaveParams p;
    p.frequency = 2.5;
    p.amplitude = 0.004;
    p.weaving_type = WeavingType::CIRCULAR;
    p.dwell_type = DwellType::WEAVE_STOP;
    // Sent as left 0.1, middle 0.2, right 0.3, in the order of the elements.
    p.dwell_time = {0.1, 0.2, 0.3};
    p.inclination_angle = 0.7;
    // Split on the wire into two separate fields: the first element becomes l_elevation_angle and
    // the second r_elevation_angle.
    p.elevation_angle = {0.25, -0.25};
    p.radius = 0.002;
    p.phase_invert = true;
    return p;
}

// Builds the rows. The labels end up as GoogleTest test names, so they have to be unique and made
// of letters, digits or underscores. The lambdas take auto& and are instantiated for BaseWelding
// and std::error_code when they are converted to Call.
std::vector<Golden> goldens() {
    return {
        {"WeaveStartAlwaysDwellsWithTheRobot",
         [](auto& w, auto& ec) {
             // No dwell type is passed, yet the body must carry "robot_stay". The list gives the
             // dwell times as left, middle, right.
             w.setWeave(true, ec, 2.0, 0.003, {0.1, 0.0, 0.2});
         },
         "move.weaving", "c",
         R"({"cmd":"start","params":{"frequency":2.0,"amplitude":0.003,
             "dwell_time":{"left":0.1,"middle":0.0,"right":0.2},"dwell_type":"robot_stay"}})"},
        {"WeaveStartDefaults", [](auto& w, auto& ec) { w.setWeave(true, ec); }, "move.weaving", "c",
         R"({"cmd":"start","params":{"frequency":0.0,"amplitude":0.0,
             "dwell_time":{"left":0.0,"middle":0.0,"right":0.0},"dwell_type":"robot_stay"}})"},
        {"WeaveStopSendsNoValues",
         [](auto& w, auto& ec) {
             // Passes real values with the stop on purpose: the expected body holds the command
             // and nothing else.
             w.setWeave(false, ec, 2.0, 0.003, {1, 1, 1});
         },
         "move.weaving", "c", R"({"cmd":"stop"})"},
        {"SwingMotionOnlyTheMotion", [](auto& w, auto& ec) { w.setSwingMotion(3.5, 40, ec); }, "move.weaving_params",
         "s", R"({"motion":{"acc":3.5,"jerk":40.0}})"},
        {"WeaveParametersRecord", [](auto& w, auto& ec) { w.setWeaveParameters(everyWeaveField(), ec); },
         "move.weaving_params", "s",
         R"({"frequency":2.5,"amplitude":0.004,"weaving_type":"circular","dwell_type":"weave_stop",
             "dwell_time":{"left":0.1,"middle":0.2,"right":0.3},"inclination_angle":0.7,
             "l_elevation_angle":0.25,"r_elevation_angle":-0.25,"radius":0.002,"phase_invert":true})"},
        {"WeaveParametersDefaultRecord", [](auto& w, auto& ec) { w.setWeaveParameters(WeaveParams{}, ec); },
         "move.weaving_params", "s",
         R"({"frequency":0.1,"amplitude":0.0001,"weaving_type":"zigzag","dwell_type":"robot_stay",
             "dwell_time":{"left":0.0,"middle":0.0,"right":0.0},"inclination_angle":0.0,
             "l_elevation_angle":0.0,"r_elevation_angle":0.0,"radius":0.001,"phase_invert":false})"},
        {"WeaveParametersValues",
         [](auto& w, auto& ec) {
             // This overload sends just the four values it is given. The record overload sends the
             // angles, radius, dwell type and phase as well, so the two are not interchangeable on
             // the wire.
             w.setWeaveParameters(1.0, 0.002, ec, {0.5, 0, 0.5}, WeavingType::SINE);
         },
         "move.weaving_params", "s",
         R"({"frequency":1.0,"amplitude":0.002,"dwell_time":{"left":0.5,"middle":0.0,"right":0.5},
             "weaving_type":"sine"})"},
        {"WeaveParametersValuesDefaults", [](auto& w, auto& ec) { w.setWeaveParameters(1.0, 0.002, ec); },
         "move.weaving_params", "s",
         R"({"frequency":1.0,"amplitude":0.002,"dwell_time":{"left":0.0,"middle":0.0,"right":0.0},
             "weaving_type":"zigzag"})"},
        {"BindOutput", [](auto& w, auto& ec) { w.bindWeaveDo("DO1", "left", true, ec); }, "eci.weave.bind_io", "c",
         R"({"cmd":"bind","signals":[{"name":"DO1","action":"left","value":true}]})"},
        {"UnbindOutput", [](auto& w, auto& ec) { w.unbindWeaveDo("DO1", ec); }, "eci.weave.bind_io", "c",
         R"({"cmd":"unbind","signals":[{"name":"DO1"}]})"},
        {"UnbindWithoutAName", [](auto& w, auto& ec) { w.unbindWeaveDo("", ec); }, "eci.weave.bind_io", "c",
         R"({"cmd":"unbind","signals":[null]})"},
        {"LaserTrackParametersXz", [](auto& w, auto& ec) { w.setLaserTrackParameters(acceptedTrackParams("xz"), ec); },
         "utils.set_laser_track_params", "c",
         R"({"coord_feature":true,"param":{"vmax":1.0,"amax":2.0,"jmax":3.0,"filter1":10.0,"filter2":1.0,
             "filter3":0.0,"delay_time":0.0,"cycle_time":0.5},
             "dir_info":{"y_dir":true,"z_dir":false,"y_max":4.0,"z_max":0.0}})"},
        {"LaserTrackParametersYz", [](auto& w, auto& ec) { w.setLaserTrackParameters(acceptedTrackParams("yz"), ec); },
         "utils.set_laser_track_params", "c",
         R"({"coord_feature":false,"param":{"vmax":1.0,"amax":2.0,"jmax":3.0,"filter1":10.0,"filter2":1.0,
             "filter3":0.0,"delay_time":0.0,"cycle_time":0.5},
             "dir_info":{"y_dir":true,"z_dir":false,"y_max":4.0,"z_max":0.0}})"},
        {"StartTracking", [](auto& w, auto& ec) { w.startTracking(ec); }, "utils.start_tracking", "c", "null"},
        {"StopTracking", [](auto& w, auto& ec) { w.stopTracking(ec); }, "utils.stop_tracking", "c", "null"},
        {"SensorFrameWithoutTheMatrix",
         [](auto& w, auto& ec) {
             Frame frame = kPoint;
             // The 9s would be easy to spot in the body. The expected text has trans and rot
             // alone, so pos must stay out of the request.
             frame.pos.fill(9);
             w.setSensorFrame(frame, ec);
         },
         "utils.set_sensor_frame", "c", R"({"sensor_frame":P})"},
        {"AdjustTrackOffset",
         [](auto& w, auto& ec) {
             // The payload is a bare array of three numbers, not an object with named fields.
             w.adjustTrackOffset({0.001, -0.002, 0}, ec);
         },
         "move.weaving.incr_offset", "c", "[0.001,-0.002,0.0]"},
        {"LaserTrackOffsetXz", [](auto& w, auto& ec) { w.addLaserTrackOffset(0.5, -1.5, true, ec); },
         "utils.laser_track", "s", R"({"x":0.5,"z":-1.5,"valid":true})"},
        {"LaserTrackOffsetXyz", [](auto& w, auto& ec) { w.addLaserTrackOffset(0.5, 2, -1.5, false, ec); },
         "utils.laser_track", "s", R"({"x":0.5,"y":2.0,"z":-1.5,"valid":false})"},
        {"CalcWeldOffset",
         [](auto& w, auto& ec) {
             Frame start = kPoint, target = kPoint;
             w.calcWeldOffset(start, kOffset, target, kOffset, ec);
         },
         "utils.calc.offset", "c",
         R"({"start":{"point":P,"offset":{"trans":[0.5,0.0,-0.5],"rot":[0.0,0.0,1.0]}},
             "target":{"point":P,"offset":{"trans":[0.5,0.0,-0.5],"rot":[0.0,0.0,1.0]}}})"},
        {"CalcWeldOffsetWithAux",
         [](auto& w, auto& ec) {
             Frame start = kPoint, target = kPoint, aux = kPoint;
             // The aux offset is the one that isn't zero here, which shows that it lands under
             // "aux" and not under start or target.
             w.calcWeldOffset(start, Frame{}, target, Frame{}, aux, kOffset, ec);
         },
         "utils.calc.offset", "c",
         R"({"start":{"point":P,"offset":{"trans":[0.0,0.0,0.0],"rot":[0.0,0.0,0.0]}},
             "target":{"point":P,"offset":{"trans":[0.0,0.0,0.0],"rot":[0.0,0.0,0.0]}},
             "aux":{"point":P,"offset":{"trans":[0.5,0.0,-0.5],"rot":[0.0,0.0,1.0]}}})"},
        {"CalcWeldOffsetCalculatedZ",
         [](auto& w, auto& ec) {
             Frame start = kPoint, target = kPoint;
             // Same body as calcWeldOffset() plus "calculated_z":true. The plain form leaves that
             // key out instead of sending false.
             w.calcWeldOffsetCalculatedZ(start, kOffset, target, kOffset, ec);
         },
         "utils.calc.offset", "c",
         R"({"start":{"point":P,"offset":{"trans":[0.5,0.0,-0.5],"rot":[0.0,0.0,1.0]}},
             "target":{"point":P,"offset":{"trans":[0.5,0.0,-0.5],"rot":[0.0,0.0,1.0]}},"calculated_z":true})"},
        {"CalcWeldOffsetCalculatedZWithAux",
         [](auto& w, auto& ec) {
             Frame start = kPoint, target = kPoint, aux = kPoint;
             w.calcWeldOffsetCalculatedZ(start, Frame{}, target, Frame{}, aux, Frame{}, ec);
         },
         "utils.calc.offset", "c",
         R"({"start":{"point":P,"offset":{"trans":[0.0,0.0,0.0],"rot":[0.0,0.0,0.0]}},
             "target":{"point":P,"offset":{"trans":[0.0,0.0,0.0],"rot":[0.0,0.0,0.0]}},
             "aux":{"point":P,"offset":{"trans":[0.0,0.0,0.0],"rot":[0.0,0.0,0.0]}},"calculated_z":true})"},
        {"TransformOffsetByTeaching",
         [](auto& w, auto& ec) {
             std::array<double, 3> start{}, target{};
             // Each number belongs to the point before it: 1.5 goes with the first taught point
             // and -2 with the second, and teach_point keeps that order.
             w.transformOffsetByTeaching(kPoint, kPoint, kPoint, 1.5, kPoint, -2, start, target, ec);
         },
         "utils.transform_offset", "c",
         R"({"start":P,"target":P,"teach_point":[{"point":P,"offset":1.5},{"point":P,"offset":-2.0}]})"},
        {"MultiOffsetWithTaughtPoints",
         [](auto& w, auto& ec) {
             int index = 0;
             // The second of the seven values is x_end. From {1, 9, 2, 3, 0.1, 0.2, 0.3} the 9 is
             // taken out, 1, 2, 3 become trans and the last three become rot.
             w.calcWeldOffset_Multi({kPoint, kPoint}, {kPoint}, {{1, 9, 2, 3, 0.1, 0.2, 0.3}}, index, ec);
         },
         "utils.calc.offset.multi", "c",
         R"({"path":[P,P],"teach_points":[P],
             "offsets":[{"trans":[1.0,2.0,3.0],"rot":[0.1,0.2,0.3],"x_end":9.0}]})"},
        {"MultiOffsetWithoutTaughtPointsOrOffsets",
         [](auto& w, auto& ec) {
             int index = 0;
             // The two empty lists are treated differently: teach_points disappears from the body,
             // while offsets is still sent as an empty array.
             w.calcWeldOffset_Multi({kPoint, kPoint, kPoint}, {}, {}, index, ec);
         },
         "utils.calc.offset.multi", "c", R"({"path":[P,P,P],"offsets":[]})"},
    };
}

class GoldenRequestTest : public BaseWeldingTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenRequestTest, SendsExactlyThisBody) {
    GetParam().call(welding(), ec_);
    EXPECT_EQ(ec_.value(), 0) << ec_.message();
    const auto requests = sim_->requests(GetParam().key);
    // Stops the test here if the count is wrong, since the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, GetParam().verb);
    // The points are expanded first, because a bare P is not valid JSON.
    EXPECT_EQ(compact(requests[0].payload), golden(withPoint(GetParam().body)));
    // The earlier count covers the row's key alone. This one is not tied to a key, so a second
    // request sent elsewhere by the same operation would be noticed.
    EXPECT_EQ(operationRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Controls, GoldenRequestTest, ::testing::ValuesIn(goldens()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WeldingTexts, WireTextsOfTheEnumerations) {
    EXPECT_EQ(getWeavingTypeStr(WeavingType::ZIGZAG), "zigzag");
    EXPECT_EQ(getWeavingTypeStr(WeavingType::SINE), "sine");
    EXPECT_EQ(getWeavingTypeStr(WeavingType::CIRCULAR), "circular");
    // A value outside the three named types falls back to "zigzag", the text that a default
    // WeaveParams also sends.
    EXPECT_EQ(getWeavingTypeStr(static_cast<WeavingType>(7)), "zigzag");
    EXPECT_EQ(getDwellTypeStr(DwellType::ROBOT_STAY), "robot_stay");
    EXPECT_EQ(getDwellTypeStr(DwellType::WEAVE_STOP), "weave_stop");
    // The fallback for an unknown dwell type is "robot_stay", again the default record's text.
    EXPECT_EQ(getDwellTypeStr(static_cast<DwellType>(5)), "robot_stay");
}

}  // namespace
}  // namespace qorvex::testing
