// Every parameter-set kind through one table: the JSON it sends against a
// golden form written out by hand, the round trip through the controller's
// store, removal, the defaults a failed get returns, and an empty removal.

#include <functional>
#include <vector>

#include "arcwelding/record_codec.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using internal::arcweld::toJson;
using AW = ArcWelding;

// One kind of parameter set with its record type hidden. The functions take names and return JSON,
// so the tests below can run the same steps for each kind without knowing the C++ type.
struct SetCase {
    const char* kind;
    const char* key;         // where the controller stores it
    const char* removalKey;  // null: the kind has no removal
    // Taken from the sample record itself. It is also the member name under which the set travels
    // in requests and lies in the controller's store.
    std::string name;        // the sample's name
    std::string sample;      // the sample's JSON form
    std::string defaults;    // a default record's JSON form
    // Holds its own copy of the sample record, so it can be called at any time after the table is
    // built.
    std::function<void(AW&, std::error_code&)> save;
    std::function<Json::Value(AW&, const std::string&, std::error_code&)> load;  // the record got, as JSON
    std::function<void(AW&, const std::string&, std::error_code&)> removeOne;
    std::function<void(AW&, const std::vector<std::string>&, std::error_code&)> removeMany;
    // Gives the defaults as the C++ record has them, without asking the controller.
    std::function<Json::Value()> defaultRecord;
    std::function<void(AW&, const std::string&, std::error_code&)> saveNamed;  // a default record under a name
};

// Makes GoogleTest print the kind instead of the bytes of the whole row.
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.kind; }

// Builds a SetCase from one noun, which must be a record type nested in ArcWelding and also the
// ending of its set, get and remove methods. The record needs a member called name, even where the
// JSON calls it device_name. SAMPLE is expanded twice, once for its name and once for the captured
// copy, so the sample function runs twice and must return the same record both times.
#define TANDU_SET_CASE(NOUN, KEY, REMOVAL, SAMPLE, SAMPLE_JSON, DEFAULTS_JSON)                    \
    SetCase {                                                                                     \
#NOUN, KEY, REMOVAL, SAMPLE.name, SAMPLE_JSON, DEFAULTS_JSON,                                   \
            [s = SAMPLE](AW& w, std::error_code& ec) { w.set##NOUN(s, ec); },                           \
            [](AW& w, const std::string& n, std::error_code& ec) { return toJson(w.get##NOUN(n, ec)); }, \
            [](AW& w, const std::string& n, std::error_code& ec) { w.remove##NOUN(n, ec); },            \
            [](AW& w, const std::vector<std::string>& n, std::error_code& ec) { w.remove##NOUN(n, ec); }, \
            [] { return toJson(AW::NOUN{}); }, [](AW& w, const std::string& n, std::error_code& ec) {   \
                AW::NOUN record;                                                                         \
                record.name = n;                                                                         \
                w.set##NOUN(record, ec);                                                                 \
            } \
    }

// Every field differs from its default, for instance hold_time 150 against 200, so a field missing
// from the JSON or read back wrongly cannot pass as a default.
AW::ArcOnData arcOnSample() {
    AW::ArcOnData d;
    d.name = "fillet";
    d.annotation = "root pass";
    d.mode = "pulse";
    d.current_mode = "wire_feed";
    d.voltage_mode = "separate";
    d.current = 150;
    d.voltage = 22.5;
    d.hold_time = 150;
    d.detect_time = 1500;
    d.confirm_time = 120;
    d.preflow_time = 300;
    d.prearc_time = 5;
    d.slow_wire_feed_speed = 2.5;
    d.pre_wirefeed_time = 100;
    d.ramp_time = 250;
    // In order: enable, retry_time, wire_retract_delay_time, wire_retract_time, current_step,
    // voltage_step. This is positional, so reordering the struct's members would silently change
    // the meaning.
    d.re_arcon = {true, 4, 60, 220, 5.5, 1.5};
    // In order: enable, distance, back_speed, step.
    d.scratch_arcon = {true, 25, 40, 6};
    return d;
}

// Leaves current_mode and voltage_mode alone, so the golden form also shows that untouched fields
// are sent with their defaults.
AW::ArcData arcSample() {
    AW::ArcData d;
    d.name = "weld-a";
    d.annotation = "cap";
    d.mode = "low_spatter";
    d.current = 180;
    // A negative voltage has to reach the controller and come back unchanged.
    d.voltage = -3.5;
    d.weld_speed = 12.25;
    d.ramp_time = 300;
    // The last value is a real 0 where the default is 10. It must be sent and read as 0, not taken
    // for a missing value and replaced by the default.
    d.arc_break_param = {150, "auto_arc_reignition", 0};
    return d;
}

AW::ArcOffData arcOffSample() {
    AW::ArcOffData d;
    d.name = "crater";
    d.current = 90;
    d.voltage = 18;
    d.hold_time = 400;
    d.delay_gasoff_time = 250;
    d.detect_time = 4000;
    d.retract_time = 120;
    d.wire_stick_detection_time = 450;
    // In order: enable, current, voltage, time. The defaults are false, 30, 10 and 500, so all
    // four change.
    d.anti_wire_stick_param = {true, 35.5, 12, 300};
    return d;
}

AW::WeaveData weaveSample() {
    AW::WeaveData d;
    // This is the name of the set and has no bearing on the pattern, which is "sine".
    d.name = "zigzag";
    d.annotation = "wide";
    d.pattern = "sine";
    d.weave_length_frequency = 2.5;
    // Left, then right. The JSON form names the two sides, as it does for elevation_angle.
    d.amplitude = {3.5, 4};
    d.dwell_type = "weave_stop";
    // Goes out as the list [100,0,120], without the left, middle and right labels that the base
    // welding requests use for their dwell times.
    d.dwell_time = {100, 0, 120};
    d.radius = 1.5;
    d.phase_invert = true;
    d.elevation_type = "triangular";
    d.elevation_angle = {15, -30.5};
    d.inclination_angle = 10;
    d.acc = 2;
    d.jerk = 20;
    return d;
}

AW::SegData segSample() {
    AW::SegData d;
    d.name = "stitch";
    // A speed given as text, not as a number; the default is "v5".
    d.non_welded_speed = "v100";
    d.welded_distance = 30;
    d.non_welded_distance = 12.5;
    return d;
}

AW::LaserTrackData laserTrackSample() {
    AW::LaserTrackData d;
    d.name = "track1";
    d.job_number = 12;
    d.y_comp = true;
    // Fractional on purpose, so a conversion to a whole number on the way would show.
    d.max_invalid_length = 25.5;
    return d;
}

AW::LaserSearchData laserSearchSample() {
    AW::LaserSearchData d;
    d.name = "search1";
    d.job_number = 63;
    d.search_mode = "static";
    d.step_length = 1.5;
    d.joint_type = "butt_joint";
    return d;
}

// The field called name appears in the JSON as device_name, the one kind in the table where the
// two differ. RemovedSetIsGoneAndReadsEmpty has to allow for that.
AW::LaserSensorCfg sensorSample() {
    AW::LaserSensorCfg d;
    d.name = "left-eye";
    d.ip = "192.168.7.20";
    d.port = 5020;
    // Sent as the text "INTELLIGENT" under the key sensor_type, not as the enumerator's number.
    d.type = AW::LaserSensorType::INTELLIGENT;
    d.overtime = 2500;
    d.communication_cycle = 40;
    return d;
}

AW::HandeyeData handeyeSample() {
    AW::HandeyeData d;
    d.name = "he-3";
    d.mode = true;
    d.xyz_abc = {10, 20, 30.5, 0.1, 0.2, 0.3};
    // Nine numbers in one flat list. The JSON keys for this field and the next are rot_matrix and
    // trans_vector, spelled differently from the members.
    d.rotMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    d.transVector = {10, 20, 30.5};
    return d;
}

AW::ArcTrackParam arcTrackSample() {
    AW::ArcTrackParam d;
    d.name = "track-lr";
    d.annotation = "seam 4";
    d.delay_time = 20;
    d.cycle = 8;
    d.lr_enable = true;
    // Resets the group to its defaults before two of its fields are changed. The golden form
    // therefore has pid 6.5 and max_compensation 0.9 beside the default 5.0 and 0.01.
    d.lr_param = {};
    d.lr_param.pid = 6.5;
    d.lr_param.max_compensation = 0.9;
    // This field and the two sampling periods exist in ud_param but not in lr_param, which is why
    // the golden forms of the two groups have different lengths.
    d.ud_param.base_current = 210;
    d.ud_param.sampling_start_period = 10;
    d.ud_param.sampling_duration_period = 3;
    return d;
}

// The golden texts are written by hand and must not be produced with toJson(), or the tests would
// compare the codec with itself. A new kind needs a row here, with its store key, removal key, a
// sample and both JSON forms. Default names are not uniform: most kinds use "default", the sensor
// uses "sensor0", and HandeyeData and ArcTrackParam start with an empty name.
std::vector<SetCase> namedKinds() {
    return {
        TANDU_SET_CASE(ArcOnData, "arc_weld.arcon_param", "arc_weld.remove.arcon_param", arcOnSample(),
                       R"({"name":"fillet","annotation":"root pass","mode":"pulse","current_mode":"wire_feed",
                "voltage_mode":"separate","current":150.0,"voltage":22.5,"hold_time":150,"detect_time":1500,
                "confirm_time":120,"preflow_time":300,"prearc_time":5,"slow_wire_feed_speed":2.5,
                "pre_wirefeed_time":100,"ramp_time":250,
                "re_arcon":{"enable":true,"retry_time":4,"wire_retract_delay_time":60,"wire_retract_time":220,
                            "current_step":5.5,"voltage_step":1.5},
                "scratch_arcon":{"enable":true,"distance":25,"back_speed":40,"step":6}})",
                       R"({"name":"default","annotation":"","mode":"flat_characteristic","current_mode":"current",
                "voltage_mode":"unified","current":0.0,"voltage":0.0,"hold_time":200,"detect_time":2000,
                "confirm_time":200,"preflow_time":200,"prearc_time":0,"slow_wire_feed_speed":1.0,
                "pre_wirefeed_time":200,"ramp_time":200,
                "re_arcon":{"enable":false,"retry_time":3,"wire_retract_delay_time":50,"wire_retract_time":200,
                            "current_step":0.0,"voltage_step":0.0},
                "scratch_arcon":{"enable":false,"distance":20,"back_speed":50,"step":5}})"),
        TANDU_SET_CASE(ArcData, "arc_weld.weld_param", "arc_weld.remove.weld_param", arcSample(),
                       R"({"name":"weld-a","annotation":"cap","mode":"low_spatter","current_mode":"current",
                           "voltage_mode":"unified","current":180.0,"voltage":-3.5,"weld_speed":12.25,"ramp_time":300,
                           "arc_break_param":{"detect_time":150,"arc_break_option":"auto_arc_reignition",
                                              "restart_back_distance":0}})",
                       R"({"name":"default","annotation":"","mode":"flat_characteristic","current_mode":"current",
                           "voltage_mode":"unified","current":0.0,"voltage":0.0,"weld_speed":10.0,"ramp_time":200,
                           "arc_break_param":{"detect_time":200,"arc_break_option":"stop_and_alarm",
                                              "restart_back_distance":10}})"),
        TANDU_SET_CASE(ArcOffData, "arc_weld.arcoff_param", "arc_weld.remove.arcoff_param", arcOffSample(),
                       R"({"name":"crater","annotation":"","mode":"flat_characteristic","current_mode":"current",
                           "voltage_mode":"unified","current":90.0,"voltage":18.0,"hold_time":400,
                           "delay_gasoff_time":250,"detect_time":4000,"retract_time":120,
                           "wire_stick_detection_time":450,
                           "anti_wire_stick_param":{"enable":true,"current":35.5,"voltage":12.0,"time":300}})",
                       R"({"name":"default","annotation":"","mode":"flat_characteristic","current_mode":"current",
                           "voltage_mode":"unified","current":0.0,"voltage":0.0,"hold_time":500,
                           "delay_gasoff_time":200,"detect_time":5000,"retract_time":100,
                           "wire_stick_detection_time":500,
                           "anti_wire_stick_param":{"enable":false,"current":30.0,"voltage":10.0,"time":500}})"),
        TANDU_SET_CASE(WeaveData, "arc_weld.weave_param", "arc_weld.remove.weave_param", weaveSample(),
                       R"({"name":"zigzag","annotation":"wide","weaving_reference":"cycle","pattern":"sine",
                           "weave_length_frequency":2.5,"amplitude":{"left":3.5,"right":4.0},
                           "dwell_type":"weave_stop","dwell_time":[100,0,120],"radius":1.5,"phase_invert":true,
                           "elevation_type":"triangular","elevation_angle":{"left":15.0,"right":-30.5},
                           "inclination_angle":10.0,"acc":2.0,"jerk":20.0})",
                       R"({"name":"default","annotation":"","weaving_reference":"cycle","pattern":"triangular",
                           "weave_length_frequency":0.1,"amplitude":{"left":0.1,"right":0.1},
                           "dwell_type":"robot_stay","dwell_time":[0,0,0],"radius":0.1,"phase_invert":false,
                           "elevation_type":"v_pattern","elevation_angle":{"left":0.0,"right":0.0},
                           "inclination_angle":0.0,"acc":0.5,"jerk":5.0})"),
        TANDU_SET_CASE(SegData, "arc_weld.seg_param", "arc_weld.remove.seg_param", segSample(),
                       R"({"name":"stitch","annotation":"","seg_type":"normal","non_welded_speed":"v100",
                           "welded_distance":30.0,"non_welded_distance":12.5})",
                       R"({"name":"default","annotation":"","seg_type":"normal","non_welded_speed":"v5",
                           "welded_distance":0.1,"non_welded_distance":0.1})"),
        TANDU_SET_CASE(LaserTrackData, "arc_weld.laser_track_param", "arc_weld.remove.laser_track_param",
                       laserTrackSample(),
                       R"({"name":"track1","job_number":12,"y_comp":true,"z_comp":false,
                           "max_invalid_length":25.5})",
                       R"({"name":"default","job_number":0,"y_comp":false,"z_comp":false,
                           "max_invalid_length":10.0})"),
        TANDU_SET_CASE(LaserSearchData, "arc_weld.laser_search_param", "arc_weld.remove.laser_search_param",
                       laserSearchSample(),
                       R"({"name":"search1","job_number":63,"search_type":"point","search_mode":"static",
                           "step_length":1.5,"joint_type":"butt_joint"})",
                       R"({"name":"default","job_number":0,"search_type":"point","search_mode":"continuous",
                           "step_length":2.0,"joint_type":"corner_joint"})"),
        TANDU_SET_CASE(LaserSensorCfg, "arc_weld.laser_sensordev_cfg", "arc_weld.remove.laser_sensordev_cfg",
                       sensorSample(),
                       R"({"device_name":"left-eye","ip":"192.168.7.20","port":5020,"sensor_type":"INTELLIGENT",
                           "overtime":2500,"communication_cycle":40})",
                       R"({"device_name":"sensor0","ip":"192.168.1.100","port":502,"sensor_type":"CRNT",
                           "overtime":1000,"communication_cycle":70})"),
        TANDU_SET_CASE(HandeyeData, "arc_weld.laser_handeye_data", "arc_weld.remove.laser_handeye_data",
                       handeyeSample(),
                       R"({"name":"he-3","mode":true,"xyz_abc":[10.0,20.0,30.5,0.1,0.2,0.3],
                           "rot_matrix":[1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0],"trans_vector":[10.0,20.0,30.5]})",
                       R"({"name":"","mode":false,"xyz_abc":[0.0,0.0,0.0,0.0,0.0,0.0],
                           "rot_matrix":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],"trans_vector":[0.0,0.0,0.0]})"),
        TANDU_SET_CASE(ArcTrackParam, "arc_weld.arctrack_data", "arc_weld.remove.arctrack_data", arcTrackSample(),
                       R"({"name":"track-lr","annotation":"seam 4","delay_time":20,"cycle":8,"lr_enable":true,
                           "ud_enable":false,
                           "lr_param":{"pid":6.5,"curr_bias_offset":5.0,"min_compensation":0.01,
                                       "max_compensation":0.9},
                           "ud_param":{"pid":5.0,"curr_bias_offset":5.0,"min_compensation":0.01,
                                       "max_compensation":0.7,"base_current":210.0,"sampling_start_period":10,
                                       "sampling_duration_period":3}})",
                       R"({"name":"","annotation":"","delay_time":0,"cycle":6,"lr_enable":false,"ud_enable":false,
                           "lr_param":{"pid":5.0,"curr_bias_offset":5.0,"min_compensation":0.01,
                                       "max_compensation":0.7},
                           "ud_param":{"pid":5.0,"curr_bias_offset":5.0,"min_compensation":0.01,
                                       "max_compensation":0.7,"base_current":0.0,"sampling_start_period":5,
                                       "sampling_duration_period":1}})"),
    };
}

#undef TANDU_SET_CASE

// Adds a direct view of the controller's store, so a test can check what was kept without going
// through the get method it is testing.
class ParameterSetTest : public ArcWeldingTest, public ::testing::WithParamInterface<SetCase> {
protected:
    // The lambda returns the JSON by value, so the result does not refer to the store once the
    // read is over.
    Json::Value stored(const std::string& name) {
        return controller().read([&](const auto& v) { return v.sets[GetParam().key][name]; });
    }
    // Asks for membership because stored() cannot tell an absent set from a null one: JsonCpp
    // gives null for a member that isn't there.
    bool isStored(const std::string& name) {
        return controller().read([&](const auto& v) { return v.sets[GetParam().key].isMember(name); });
    }
};

// Needs no request. It fixes the texts that the two failure tests below rely on when they expect
// the defaults.
TEST_P(ParameterSetTest, DefaultRecordMatchesTheGoldenDefaults) {
    EXPECT_EQ(compact(GetParam().defaultRecord()), golden(GetParam().defaults));
}

TEST_P(ParameterSetTest, SavedSetIsSentUnderItsNameInItsGoldenFormAndReadBackFieldForField) {
    const SetCase& c = GetParam();
    c.save(welding(), ec_);
    // Ends the test when the save fails, since the request and the stored set examined below would
    // then mean nothing.
    ASSERT_FALSE(ec_) << ec_.message();
    // Has to be fetched before the load further down, which uses the same key and would become the
    // last request.
    const auto request = last(c.key);
    EXPECT_EQ(request.verb, "s");
    ASSERT_TRUE(request.payload.isObject());
    // Comparing the whole list of member names also rules out a second set travelling in the same
    // request.
    EXPECT_EQ(request.payload.getMemberNames(), std::vector<std::string>{c.name});
    EXPECT_EQ(compact(request.payload[c.name]), golden(c.sample));
    // Checks the store separately from the request, so a failure shows whether sending or storing
    // went wrong.
    EXPECT_EQ(compact(stored(c.name)), golden(c.sample));

    const Json::Value back = c.load(welding(), c.name, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    // The record is turned into JSON again for this comparison, so a field that the reader skips
    // falls back to a default and differs from the sample.
    EXPECT_EQ(compact(back), golden(c.sample));
}

TEST_P(ParameterSetTest, RemovedSetIsGoneAndReadsEmpty) {
    const SetCase& c = GetParam();
    c.save(welding(), ec_);
    // A second set that must survive, which shows that the removal takes the named set and not the
    // whole kind.
    c.saveNamed(welding(), "other", ec_);
    ASSERT_TRUE(isStored(c.name));

    c.removeOne(welding(), c.name, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    // A single removal sends the bare name as a JSON string. The list form sends an array, even
    // though both use the same key.
    EXPECT_EQ(compact(last(c.removalKey).payload), compact(Json::Value(c.name)));
    EXPECT_FALSE(isStored(c.name));
    EXPECT_TRUE(isStored("other"));

    // A set the controller does not report reads as empty, not as defaults.
    const Json::Value gone = c.load(welding(), c.name, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    // The sensor kind has device_name in place of name. The empty text is what sets this case
    // apart from a failed get, which returns the defaults, with a name such as "sensor0" or
    // "default".
    EXPECT_EQ(gone.isMember("name") ? gone["name"] : gone["device_name"], Json::Value(""));
}

TEST_P(ParameterSetTest, ListRemovalSendsTheNamesInOrderAndAnEmptyListSendsNothing) {
    const SetCase& c = GetParam();
    // Saved and later removed as b before a, so a list that was sorted on the way would come out
    // as ["a","b"] and fail.
    c.saveNamed(welding(), "b", ec_);
    c.saveNamed(welding(), "a", ec_);
    c.removeMany(welding(), {"b", "a"}, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(compact(last(c.removalKey).payload), R"(["b","a"])");
    EXPECT_FALSE(isStored("a"));
    EXPECT_FALSE(isStored("b"));

    // Taken after the removal above, so the comparison at the end covers the empty call alone.
    const std::size_t before = sim_->requestCount();
    // An earlier error is planted because the empty removal has to clear the code even though it
    // sends nothing that could succeed or fail.
    ec_ = internal::makeError(-1);
    c.removeMany(welding(), {}, ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(sim_->requestCount(), before);
}

TEST_P(ParameterSetTest, RefusedGetReturnsTheDefaults) {
    const SetCase& c = GetParam();
    // Puts the sample in the store first. If the refusal were ignored, the load could return the
    // sample, and the comparison with the defaults would catch it.
    c.save(welding(), ec_);
    sim_->script(c.key, tandu::sim::Reply::error(-70012));
    const Json::Value got = c.load(welding(), c.name, ec_);
    EXPECT_EQ(ec_.value(), -70012);
    // Categories are identified by address in the standard library, so this checks that the
    // controller's number arrives as an API error and not under another category with the same
    // value.
    EXPECT_EQ(&ec_.category(), &internal::apiErrorCategory());
    EXPECT_EQ(compact(got), golden(c.defaults));
}

TEST_P(ParameterSetTest, UnreadableSetGivesMinus260AndTheDefaults) {
    const SetCase& c = GetParam();
    Json::Value answer(Json::objectValue);
    // The answer has the right shape and the right name, but a text stands where the record should
    // be. The failure thus comes from reading the set and not from a refused request.
    answer[c.name] = "not a set";
    sim_->script(c.key, tandu::sim::Reply::value(answer));
    // The load also sets the error code, so it has to come before the check of -260.
    EXPECT_EQ(compact(c.load(welding(), c.name, ec_)), golden(c.defaults));
    EXPECT_EQ(ec_.value(), -260);
}

// The kind is used as the test name, which works because it is a C++ identifier and appears once
// in the table.
INSTANTIATE_TEST_SUITE_P(EveryNamedKind, ParameterSetTest, ::testing::ValuesIn(namedKinds()),
                         [](const auto& info) { return std::string(info.param.kind); });

// A boolean where the controller reports a number reads as the JSON library
// converts it, true 1 and false 0, in whole records and nested ones alike;
// the rest of the record is read as usual.
TEST_F(ArcWeldingTest, BooleansInNumberFieldsReadAsOneAndZero) {
    using Read = std::function<double(ArcWelding&, std::error_code&)>;
    // One reading of one field from a scripted answer.
    struct Case {
        const char* label;
        const char* key;
        const char* set;  // the set the controller reports, beside "current": 120
        // Returns double for integer fields too, so both sorts fit in one table. The expected 0
        // and 1 are exact in a double, and plain equality is enough.
        Read read;
        double expected;
    };
    const Read holdTime = [](ArcWelding& w, std::error_code& ec) { return w.getArcOnData("s", ec).hold_time; };
    const Read wireFeed = [](ArcWelding& w, std::error_code& ec) {
        return w.getArcOnData("s", ec).slow_wire_feed_speed;
    };
    // Reads inside the nested re_arcon group, where the same conversion must hold as at the top
    // level.
    const Read retries = [](ArcWelding& w, std::error_code& ec) { return w.getArcOnData("s", ec).re_arcon.retry_time; };
    const Read voltageStep = [](ArcWelding& w, std::error_code& ec) {
        return w.getArcOnData("s", ec).re_arcon.voltage_step;
    };
    const Read weldSpeed = [](ArcWelding& w, std::error_code& ec) { return w.getArcData("s", ec).weld_speed; };
    const Read breakDetect = [](ArcWelding& w, std::error_code& ec) {
        return w.getArcData("s", ec).arc_break_param.detect_time;
    };
    // The true rows expect 1 and the false rows 0. None of these is the field's default except
    // voltage_step, whose default is also 0; hold_time, for example, would read 200 if the boolean
    // were skipped.
    const Case cases[] = {
        {"int true", "arc_weld.arcon_param", R"({"hold_time": true})", holdTime, 1},
        {"int false", "arc_weld.arcon_param", R"({"hold_time": false})", holdTime, 0},
        {"double true", "arc_weld.arcon_param", R"({"slow_wire_feed_speed": true})", wireFeed, 1.0},
        {"double false", "arc_weld.arcon_param", R"({"slow_wire_feed_speed": false})", wireFeed, 0.0},
        {"nested int", "arc_weld.arcon_param", R"({"re_arcon": {"retry_time": true}})", retries, 1},
        {"nested double", "arc_weld.arcon_param", R"({"re_arcon": {"voltage_step": false}})", voltageStep, 0.0},
        {"weld double", "arc_weld.weld_param", R"({"weld_speed": true})", weldSpeed, 1.0},
        {"weld nested int", "arc_weld.weld_param", R"({"arc_break_param": {"detect_time": false}})", breakDetect, 0},
    };
    for (const Case& c : cases) {
        Json::Value set = parseJson(c.set);
        // An ordinary number beside the boolean, read back once after the loop.
        set["current"] = 120;
        Json::Value answer(Json::objectValue);
        // The reads ask for the name "s", so the set has to be filed under it.
        answer["s"] = set;
        // The read after the loop asks for the weld set again without a new script and expects
        // current 120. It depends on the last reply scripted for that key, so a weld row has to be
        // in the table.
        sim_->script(c.key, tandu::sim::Reply::value(answer));
        EXPECT_EQ(c.read(welding(), ec_), c.expected) << c.label;
        EXPECT_FALSE(ec_) << c.label << ": " << ec_.value();
    }
    // The rest of the record beside the boolean.
    EXPECT_EQ(welding().getArcData("s", ec_).current, 120.0);
    EXPECT_FALSE(ec_) << ec_.value();
}

// A list field of a record (the weave's dwell times, its amplitudes) holds
// numbers: a boolean there makes the set unreadable, as a text does.
TEST_F(ArcWeldingTest, BooleansInListFieldsMakeTheSetUnreadableAsTextsDo) {
    // The @ marks where the value under test goes. One text has it between two numbers, the other
    // in all three places, so both a mixed list and a uniform one are covered.
    for (const char* set : {R"({"dwell_time": [0, @, 0]})", R"({"dwell_time": [@, @, @]})"}) {
        SCOPED_TRACE(set);
        // Puts the value in place of each @, lets the controller answer with that set, and returns
        // the error code and the three dwell times as one string. Comparing two such strings
        // compares the code and the values together.
        auto load = [this, set](const std::string& value) {
            std::string text = set;
            // Searches from the start each time, which ends because the values put in contain no @
            // themselves.
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
                text.replace(at, 1, value);
            }
            Json::Value answer(Json::objectValue);
            answer["w"] = parseJson(text);
            sim_->script("arc_weld.weave_param", tandu::sim::Reply::value(answer));
            // Copies the list out of the temporary record. The call stands in its own statement so
            // that the error code is final before the next line reads it.
            const auto dwell = welding().getWeaveData("w", ec_).dwell_time;
            return std::to_string(ec_.value()) + ": " + std::to_string(dwell[0]) + " " + std::to_string(dwell[1]) +
                   " " + std::to_string(dwell[2]);
        };
        // The inner quotes belong to the JSON, so the list holds the text "1" and not the number.
        const std::string asText = load("\"1\"");
        EXPECT_EQ(asText.substr(0, 5), "-260:");
        // Equal strings mean the same -260 and the same dwell times as for a text, so a boolean
        // must not leave a partly read list behind.
        EXPECT_EQ(load("true"), asText);
        EXPECT_EQ(load("false"), asText);
        // The control case: with a number in place of the @ the same set is readable. This shows
        // that the error above comes from the type of the value and not from the rest of the set.
        EXPECT_EQ(load("1").substr(0, 2), "0:");
    }
}

// The single adaptive-weave set: sent and read as it is, under no name.
TEST_F(ArcWeldingTest, AdaptiveWeaveSetIsSentAsItIsAndReadBack) {
    ArcWelding::WeaveAdaptiveData data;
    EXPECT_EQ(compact(toJson(data)), golden(R"({"isAdaptive":false,"groove_width_standard":4.0,"groove_width_ratio":4.0,
                         "max_groove_width":6.0,"max_electric":300.0,"max_speed":8.0})"));
    data.isAdaptive = true;
    // Changes one number and the flag, leaving the other four at their defaults, so the golden
    // text below shows both in one body.
    data.max_electric = 250;
    welding().setWeaveAdaptiveData(data, ec_);
    ASSERT_FALSE(ec_) << ec_.message();
    // The record itself is the payload, with no set name around it. This must be checked before
    // the get, which sends its own request under the same key.
    EXPECT_EQ(compact(last("arc_weld.weave_adaptive").payload),
              golden(R"({"isAdaptive":true,"groove_width_standard":4.0,"groove_width_ratio":4.0,
                         "max_groove_width":6.0,"max_electric":250.0,"max_speed":8.0})"));

    const auto back = welding().getWeaveAdaptiveData(ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(compact(toJson(back)), compact(toJson(data)));
    // By now the last request under the key is the one from the get, which carries a null payload
    // because there is no name to ask for.
    EXPECT_TRUE(last("arc_weld.weave_adaptive").payload.isNull());
}

}  // namespace
}  // namespace qorvex::testing
