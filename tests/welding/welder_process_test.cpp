// The welder and process commands: the exact request each sends, the
// arguments refused before anything is sent, how their answers read, and
// the welder-state notifications.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "arcwelding/record_codec.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using AW = ArcWelding;

// One call and the request it must send.
struct Sent {
    const char* label;
    std::function<void(AW&, std::error_code&)> call;
    const char* key;
    const char* verb;
    const char* payload;  // golden JSON
};

void PrintTo(const Sent& s, std::ostream* out) { *out << s.label; }

AW::WelderSetting welderSetting() {
    AW::WelderSetting s;
    s.protocol = "analog";
    s.mfr = "acme";
    s.model = "pulse-500";
    s.current_type = 500;
    s.current_file = "c.csv";
    s.voltage_file = "v.csv";
    s.wire_diameter = 1.2;
    s.shielding_gas = "Ar82CO2";
    s.program_number = 7;
    return s;
}

AW::CharacteristicCurveData curve() {
    AW::CharacteristicCurveData c;
    c.name = "c1";
    c.points = {{10, 20}, {30, 40.5}};
    c.slope = 99;  // the controller's: never sent
    c.intercept = 98;
    return c;
}

std::vector<Sent> sentRequests() {
    return {
        {"SetWelderShort", [](AW& w, auto& ec) { w.setWelder("ethercat", "acme", "m1", 350, ec); },
         "arc_weld.set_welder", "c", R"({"protocol":"ethercat","mfr":"acme","model":"m1","current_type":350})"},
        // The record form may set up an analog welder.
        {"SetWelderRecord", [](AW& w, auto& ec) { w.setWelder(welderSetting(), ec); }, "arc_weld.set_welder", "c",
         R"({"protocol":"analog","mfr":"acme","model":"pulse-500","current_type":500,"current_file":"c.csv",
             "voltage_file":"v.csv","wire_diameter":1.2,"shielding_gas":"Ar82CO2","program_number":7})"},
        {"ConnectToWelder", [](AW& w, auto& ec) { w.connectToWelder(ec); }, "arc_weld.set_welder", "c",
         R"({"enable":true})"},
        {"DisconnectFromWelder", [](AW& w, auto& ec) { w.disconnectFromWelder(ec); }, "arc_weld.set_welder", "c",
         R"({"enable":false})"},
        {"IsEniHaveWeld", [](AW& w, auto& ec) { w.isEniHaveWeld(ec); }, "arc_weld.is_eni_have_weld", "c", "null"},
        {"SetIsEniHaveWeld", [](AW& w, auto& ec) { w.setIsEniHaveWeld(true, ec); }, "arc_weld.set_is_eni_have_weld",
         "c", "true"},
        {"GetWelderStatus", [](AW& w, auto& ec) { w.getWelderStatus(ec); }, "arc_weld.welder_state", "g", "null"},
        {"SetWeldMode", [](AW& w, auto& ec) { w.setWeldMode(AW::WeldMode::Simu, ec); }, "arc_weld.weld_mode", "s",
         R"({"mode":"simu"})"},
        {"SetWeldModeReal", [](AW& w, auto& ec) { w.setWeldMode(AW::WeldMode::Real, ec); }, "arc_weld.weld_mode", "s",
         R"({"mode":"real"})"},
        {"SetRunningParam", [](AW& w, auto& ec) { w.setRunningParam(AW::ArcWeldRunningParam{}, ec); },
         "arc_weld.running_param", "s", R"({"test_run_speed":200.0,"wire_feed_speed":1.0,"gas_detect_time":15})"},
        {"FeedOnWireShortest", [](AW& w, auto& ec) { w.feedOnWire(0.1, ec, true); }, "arc_weld.wire_feed", "c",
         R"({"feed":true,"time":0.1})"},
        {"FeedOnWireStop", [](AW& w, auto& ec) { w.feedOnWire(2.0, ec, false); }, "arc_weld.wire_feed", "c",
         R"({"feed":false})"},
        {"FeedBackWire", [](AW& w, auto& ec) { w.feedBackWire(1.0, ec, true); }, "arc_weld.wire_feed", "c",
         R"({"reverse":true,"time":1.0})"},
        // A stop is sent whatever its time: it is never refused.
        {"FeedBackWireStopWithoutTime", [](AW& w, auto& ec) { w.feedBackWire(0.0, ec, false); }, "arc_weld.wire_feed",
         "c", R"({"reverse":false})"},
        {"DetectGas", [](AW& w, auto& ec) { w.detectGas(3, ec, true); }, "arc_weld.gas_flow", "c",
         R"({"enable":true,"time":3.0})"},
        {"DetectGasStopWithNaN", [](AW& w, auto& ec) { w.detectGas(kNaN, ec, false); }, "arc_weld.gas_flow", "c",
         R"({"enable":false})"},
        {"SetCurrentAndVoltage", [](AW& w, auto& ec) { w.setCurrentAndVoltage(180, 22.5, ec); },
         "arc_weld.modify_current_voltage", "c", R"({"current":180.0,"voltage":22.5})"},
        {"SaveCurrentAndVoltage", [](AW& w, auto& ec) { w.saveCurrentAndVoltage(170, -2, ec); },
         "arc_weld.save_current_voltage", "c", R"({"current":170.0,"voltage":-2.0})"},
        {"StartWelding", [](AW& w, auto& ec) { w.startWelding(150, 20, ec, "separate", "current", "pulse"); },
         "arc_weld.start_welding", "c",
         R"({"current":150.0,"voltage":20.0,"voltage_mode":"separate","current_mode":"current",
             "work_mode":"pulse"})"},
        {"StopWelding", [](AW& w, auto& ec) { w.stopWelding(ec); }, "arc_weld.stop_welding", "c", "null"},
        {"CancelAutoGoBackOnce", [](AW& w, auto& ec) { w.cancelAutoGoBackOnce(ec); }, "arc_weld.auto_back_cancelled",
         "s", "true"},
        // The weld set itself, not keyed by its name.
        {"EnableArcData", [](AW& w, auto& ec) { w.enableArcData(AW::ArcData{}, ec); }, "arc_weld.enable_weld_param",
         "c",
         R"({"name":"default","annotation":"","mode":"flat_characteristic","current_mode":"current",
             "voltage_mode":"unified","current":0.0,"voltage":0.0,"weld_speed":10.0,"ramp_time":200,
             "arc_break_param":{"detect_time":200,"arc_break_option":"stop_and_alarm","restart_back_distance":10}})"},
        {"SetCurve", [](AW& w, auto& ec) { w.setVoltageCharacteristicCurveData(curve(), ec); },
         "arc_weld.voltage_characteristic_curve", "c", R"({"name":"c1","points":[[10.0,20.0],[30.0,40.5]]})"},
        {"SetCurveWithoutPoints",
         [](AW& w, auto& ec) { w.setCurrentCharacteristicCurveData(AW::CharacteristicCurveData{}, ec); },
         "arc_weld.current_characteristic_curve", "c", R"({"name":"default","points":[]})"},
        {"GetCurve", [](AW& w, auto& ec) { w.getCurrentCharacteristicCurveData("c1", ec); },
         "arc_weld.current_characteristic_curve", "g", R"({"c1":null})"},
        {"CalculateCurve", [](AW& w, auto& ec) { w.calculateCurrentCurve(curve(), ec); },
         "arc_weld.calculate_current_curve", "c", R"({"name":"c1","points":[[10.0,20.0],[30.0,40.5]]})"},
        {"GetIOSetting", [](AW& w, auto& ec) { w.getIOSetting(ec); }, "arc_weld.io_setting", "g", "null"},
        {"ConnectSensor", [](AW& w, auto& ec) { w.connLaserSensorDev("s1", ec); },
         "arc_weld.laser_track.connect_device", "c", R"("s1")"},
        {"DisconnectSensor", [](AW& w, auto& ec) { w.disconnLaserSensorDev("s1", ec); },
         "arc_weld.laser_track.disconnect_device", "c", R"("s1")"},
        {"OpenLaserTrack", [](AW& w, auto& ec) { w.openLaserTrack("s1", ec); }, "arc_weld.laser_track.start_listening",
         "c", R"("s1")"},
        {"CloseLaserTrack", [](AW& w, auto& ec) { w.closeLaserTrack("s1", ec); }, "arc_weld.laser_track.stop_listening",
         "c", R"("s1")"},
        {"StartHandeyeCalibration", [](AW& w, auto& ec) { w.startHandeyeCalibration("he1", 6, ec); },
         "arc_weld.laser_track.handeye_cali.start", "c", R"({"name":"he1","type":6})"},
        {"CalibratePoint", [](AW& w, auto& ec) { w.calibratePoint(3, ec); }, "arc_weld.laser_track.handeye_cali.point",
         "c", R"({"id":3})"},
        {"CalibrateEnd",
         [](AW& w, auto& ec) {
             AW::HandeyeData data;
             w.calibrateEnd(data, ec);
         },
         "arc_weld.laser_track.handeye_cali.end", "c", "null"},
        {"SetAnticollision", [](AW& w, auto& ec) { w.setAnticollision("DI3", true, false, 30, ec); },
         "arc_weld.set_anticollision", "c", R"({"signal":"DI3","enable":true,"block":false,"countdown":30})"},
        {"GetAnticollisionState", [](AW& w, auto& ec) { w.getAnticollisionState(ec); }, "arc_weld.anticollision_state",
         "g", "null"},
    };
}

class SentRequestTest : public ArcWeldingTest, public ::testing::WithParamInterface<Sent> {};

TEST_P(SentRequestTest, SendsExactlyItsRequest) {
    GetParam().call(welding(), ec_);
    ASSERT_EQ(weldingRequests(), 1u);
    const auto request = last(GetParam().key);
    EXPECT_EQ(request.verb, GetParam().verb);
    EXPECT_EQ(request.keys.size(), 1u);
    EXPECT_EQ(compact(request.payload), golden(GetParam().payload));
}

INSTANTIATE_TEST_SUITE_P(Operations, SentRequestTest, ::testing::ValuesIn(sentRequests()),
                         [](const auto& info) { return std::string(info.param.label); });

// Arguments refused with 259 before anything is sent.
struct Refused {
    const char* label;
    std::function<void(AW&, std::error_code&)> call;
};

void PrintTo(const Refused& r, std::ostream* out) { *out << r.label; }

template <class Record, class Change>
Record changed(Change change) {
    Record record;
    change(record);
    return record;
}

std::vector<Refused> refusedCalls() {
    return {
        {"AnalogWelderInTheShortForm", [](AW& w, auto& ec) { w.setWelder("analog", "acme", "m1", 350, ec); }},
        {"FeedTimeBelowTheShortest", [](AW& w, auto& ec) { w.feedOnWire(0.05, ec, true); }},
        {"RetractTimeNaN", [](AW& w, auto& ec) { w.feedBackWire(kNaN, ec, true); }},
        {"GasTimeInfinite", [](AW& w, auto& ec) { w.detectGas(kInf, ec, true); }},
        {"WeldModeAboveTheEnumeration", [](AW& w, auto& ec) { w.setWeldMode(static_cast<AW::WeldMode>(3), ec); }},
        {"WeldModeBelowTheEnumeration", [](AW& w, auto& ec) { w.setWeldMode(static_cast<AW::WeldMode>(-1), ec); }},
        {"SensorTypeAboveTheEnumeration",
         [](AW& w, auto& ec) {
             w.setLaserSensorCfg(changed<AW::LaserSensorCfg>([](auto& d) { d.type = AW::LaserSensorType(3); }), ec);
         }},
        {"SensorTypeBelowTheEnumeration",
         [](AW& w, auto& ec) {
             w.setLaserSensorCfg(changed<AW::LaserSensorCfg>([](auto& d) { d.type = AW::LaserSensorType(-1); }), ec);
         }},
        {"SetPointNaN", [](AW& w, auto& ec) { w.setCurrentAndVoltage(kNaN, 20, ec); }},
        {"SavedSetPointInfinite", [](AW& w, auto& ec) { w.saveCurrentAndVoltage(150, -kInf, ec); }},
        {"StartSetPointInfinite", [](AW& w, auto& ec) { w.startWelding(kInf, 20, ec, "unified", "current", "x"); }},
        {"ArcOnCurrentNaN",
         [](AW& w, auto& ec) { w.setArcOnData(changed<AW::ArcOnData>([](auto& d) { d.current = kNaN; }), ec); }},
        {"ArcOnNestedStepInfinite",
         [](AW& w, auto& ec) {
             w.setArcOnData(changed<AW::ArcOnData>([](auto& d) { d.re_arcon.voltage_step = kInf; }), ec);
         }},
        {"EnabledWeldSpeedNaN",
         [](AW& w, auto& ec) { w.enableArcData(changed<AW::ArcData>([](auto& d) { d.weld_speed = kNaN; }), ec); }},
        {"WeaveAmplitudeInfinite",
         [](AW& w, auto& ec) { w.setWeaveData(changed<AW::WeaveData>([](auto& d) { d.amplitude.left = kInf; }), ec); }},
        {"AdaptiveWeaveNaN",
         [](AW& w, auto& ec) {
             w.setWeaveAdaptiveData(changed<AW::WeaveAdaptiveData>([](auto& d) { d.max_speed = kNaN; }), ec);
         }},
        {"HandeyeMatrixNaN",
         [](AW& w, auto& ec) {
             w.setHandeyeData(changed<AW::HandeyeData>([](auto& d) { d.rotMatrix[8] = kNaN; }), ec);
         }},
        {"ArcTrackBaseCurrentInfinite",
         [](AW& w, auto& ec) {
             w.setArcTrackParam(changed<AW::ArcTrackParam>([](auto& d) { d.ud_param.base_current = kInf; }), ec);
         }},
        {"RunningParamNaN",
         [](AW& w, auto& ec) {
             w.setRunningParam(changed<AW::ArcWeldRunningParam>([](auto& d) { d.wire_feed_speed = kNaN; }), ec);
         }},
        {"WelderWireDiameterNaN",
         [](AW& w, auto& ec) { w.setWelder(changed<AW::WelderSetting>([](auto& d) { d.wire_diameter = kNaN; }), ec); }},
        {"CurvePointInfinite",
         [](AW& w, auto& ec) {
             w.setCurrentCharacteristicCurveData(changed<AW::CharacteristicCurveData>([](auto& d) {
                                                     d.points = {{1, kInf}};
                                                 }),
                                                 ec);
         }},
        {"CalculatedCurvePointNaN",
         [](AW& w, auto& ec) {
             w.calculateVoltageCurve(changed<AW::CharacteristicCurveData>([](auto& d) { d.points = {{kNaN, 1}}; }), ec);
         }},
    };
}

class RefusedCallTest : public ArcWeldingTest, public ::testing::WithParamInterface<Refused> {};

// The refusal is the one line the call writes, at error level, naming the
// call and the field.
TEST_P(RefusedCallTest, Gives259SendsNothingAndLogsOneRefusal) {
    const std::string before = log();
    GetParam().call(welding(), ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_EQ(weldingRequests(), 0u);
    const std::string written = log();
    ASSERT_EQ(written.compare(0, before.size(), before), 0);
    const std::string added = written.substr(before.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_EQ(added.rfind("[E|", 0), 0u) << added;
    EXPECT_NE(added.find(" refused, "), std::string::npos) << added;
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusedCallTest, ::testing::ValuesIn(refusedCalls()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArcWeldingTest, ResultOnlyCurveFieldsAreNotFiniteChecked) {
    // Slope and intercept are never sent, so they cannot refuse a curve.
    AW::CharacteristicCurveData data = curve();
    data.slope = kNaN;
    welding().setCurrentCharacteristicCurveData(data, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
}

TEST_F(ArcWeldingTest, WelderStatusReadsEveryMemberAndTheOptionalPathCount) {
    sim_->script("arc_weld.welder_state",
                 Reply::value(parseJson(R"({"current":151.5,"voltage":21.0,"state":"welding","welding_speed":8,
                                            "error_code":-67703,"welding_name":"job7","arc_welding":1,
                                            "welding_distance":0.25,"welding_path_num":3})")));
    const auto status = welding().getWelderStatus(ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(status.current, 151.5);
    EXPECT_EQ(status.state, "welding");
    EXPECT_EQ(status.speed, 8);
    EXPECT_EQ(status.running_error.value(), -67703);
    EXPECT_EQ(&status.running_error.category(), &internal::apiErrorCategory());
    EXPECT_EQ(status.welding_name, "job7");
    EXPECT_EQ(status.arc_welding, 1);
    EXPECT_EQ(status.welding_distance, 0.25);
    EXPECT_EQ(status.welding_path_num, 3);
    EXPECT_NE(log().find("ret: current: 151.5, voltage: 21, state: welding, speed: 8, running_error: -67703, "
                         "welding_name: job7, arc_welding: 1, distance: 0.25, num: 3"),
              std::string::npos);

    sim_->script("arc_weld.welder_state", Reply::value(Json::Value(Json::objectValue)));
    const auto empty = welding().getWelderStatus(ec_);
    EXPECT_EQ(empty.state, "");
    EXPECT_EQ(empty.arc_welding, 0);
    EXPECT_EQ(empty.welding_path_num, 0);

    sim_->script("arc_weld.welder_state", Reply::value(5));
    const auto refused = welding().getWelderStatus(ec_);
    EXPECT_EQ(ec_.value(), 5);
    EXPECT_EQ(refused.state, "disabled");
    EXPECT_EQ(refused.arc_welding, -1);
}

TEST_F(ArcWeldingTest, QueriesReadTheirAnswers) {
    sim_->script("arc_weld.welder_setting", Reply::value(parseJson(R"({"mfr":"x"})")));
    const auto setting = welding().getWelderSetting(ec_);
    EXPECT_EQ(setting.protocol, "ethercat");  // absent members keep their defaults
    EXPECT_EQ(setting.mfr, "x");

    sim_->script("arc_weld.weld_mode", Reply::value(parseJson(R"({"mode":"manual"})")));
    EXPECT_EQ(welding().getWeldMode(ec_), AW::WeldMode::TestRun);
    EXPECT_FALSE(ec_);

    sim_->script("arc_weld.is_eni_have_weld", Reply::value(parseJson(R"({"data":true})")));
    EXPECT_TRUE(welding().isEniHaveWeld(ec_));
    EXPECT_NE(log().find("isEniHaveWeld, (0,"), std::string::npos);
    sim_->script("arc_weld.is_eni_have_weld", Reply::error(12));
    EXPECT_FALSE(welding().isEniHaveWeld(ec_));
    EXPECT_EQ(ec_.value(), 12);
    sim_->script("arc_weld.is_eni_have_weld", Reply::value(parseJson(R"({"data":"yes"})")));
    EXPECT_FALSE(welding().isEniHaveWeld(ec_));
    EXPECT_EQ(ec_.value(), -260);

    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(150); });
    sim_->script("arc_weld.running_param", Reply::never());
    const auto param = welding().getRunningParam(ec_);
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_EQ(param.test_run_speed, 200.0);
    EXPECT_EQ(param.wire_feed_speed, 1.0);
    EXPECT_EQ(param.gas_detect_time, 15);
}

TEST_F(ArcWeldingTest, WelderSettingsRoundTripThroughTheController) {
    welding().setWeldMode(AW::WeldMode::Real, ec_);
    EXPECT_EQ(welding().getWeldMode(ec_), AW::WeldMode::Real);
    AW::ArcWeldRunningParam param;
    param.test_run_speed = 120.5;
    param.gas_detect_time = 9;
    welding().setRunningParam(param, ec_);
    const auto back = welding().getRunningParam(ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(back.test_run_speed, 120.5);
    EXPECT_EQ(back.gas_detect_time, 9);
    welding().setIsEniHaveWeld(true, ec_);
    EXPECT_TRUE(welding().isEniHaveWeld(ec_));
    welding().connectToWelder(ec_);
    EXPECT_TRUE(controller().values().welderEnabled);
    EXPECT_EQ(welding().getWelderStatus(ec_).state, "idle");
}

TEST_F(ArcWeldingTest, ActionsLogOnlyWhenTheAnswerCarriesAVerdict) {
    sim_->script("arc_weld.stop_welding", Reply::value(Json::Value(Json::objectValue)));
    welding().stopWelding(ec_);
    EXPECT_FALSE(ec_);
    sim_->script("arc_weld.gas_flow", Reply::error(0));
    welding().detectGas(1, ec_, true);
    EXPECT_FALSE(ec_);
    sim_->script("arc_weld.start_welding", Reply::error(-1));
    welding().startWelding(150, 20, ec_, "unified", "current", "pulse");
    EXPECT_EQ(ec_.value(), -1);
    sim_->script("arc_weld.modify_current_voltage", Reply::value(Json::Value(Json::objectValue)));
    welding().setCurrentAndVoltage(150, 20, ec_);

    const std::string text = log();
    EXPECT_EQ(text.find("stopWelding"), std::string::npos);
    EXPECT_EQ(text.find("setCurrentAndVoltage"), std::string::npos);
    EXPECT_NE(text.find("detectGas, time: 1, enable: true, (0,"), std::string::npos);
    const auto start = text.find("startWelding, current: 150, voltage: 20, voltage_mode: unified");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(text.rfind("[E|", start), text.rfind('[', start));  // at error level

    // Welding started without a verdict is on record all the same.
    sim_->script("arc_weld.start_welding", Reply::value(Json::Value(Json::objectValue)));
    welding().startWelding(160, 20, ec_, "unified", "current", "pulse");
    EXPECT_FALSE(ec_);
    EXPECT_NE(log().find("startWelding, current: 160"), std::string::npos);
}

TEST_F(ArcWeldingTest, WelderStateNotificationsReachTheEventCallback) {
    std::mutex mutex;
    std::vector<EventInfo> seen;
    robot_->setEventWatcher(
        Event::arcWeldState,
        [&](const EventInfo& info) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(info);
        },
        ec_);
    ASSERT_FALSE(ec_) << ec_.message();
    welding().startWelding(150, 21.5, ec_, "separate", "current", "pulse");
    ASSERT_FALSE(ec_) << ec_.message();
    const auto welding1 = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& info : seen) {
            if (std::any_cast<std::string>(info.at("state")) == "welding") return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(welding1));
    std::lock_guard<std::mutex> lock(mutex);
    const EventInfo& info = seen.back();
    EXPECT_EQ(std::any_cast<double>(info.at("current")), 150.0);
    EXPECT_EQ(std::any_cast<double>(info.at("voltage")), 21.5);
    EXPECT_EQ(std::any_cast<int>(info.at("arc_welding")), 1);
}

}  // namespace
}  // namespace qorvex::testing
