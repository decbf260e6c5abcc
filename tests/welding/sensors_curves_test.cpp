// Signal bindings, characteristic curves, the laser sensor devices, the
// hand-eye calibration run and the anti-collision sensor: how their answers
// read, against the controller's state and scripted answers.

#include "arcwelding/record_codec.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using internal::arcweld::toJson;
using tandu::sim::Reply;
using AW = ArcWelding;

// A setting can itself hold a member called "error", so that name alone can't mark a refusal. A
// lone error of -5 gives code -5 and an empty setting, while an "error" object beside arc_on
// decodes as one more binding with code 0.
TEST_F(ArcWeldingTest, IOSettingIsRefusedOnlyByAnErrorMemberAlone) {
    sim_->script("arc_weld.io_setting", Reply::error(-5));
    EXPECT_EQ(welding().getIOSetting(ec_).arc_on.name, "");
    EXPECT_EQ(ec_.value(), -5);

    // A whole setting has an "error" member too: the alarm's binding.
    sim_->script("arc_weld.io_setting",
                 Reply::value(parseJson(R"({"arc_on":{"name":"DO1","type":2,"bias":0,"enable":true},
                                            "error":{"name":"DI7","type":1,"bias":0,"enable":true}})")));
    const auto setting = welding().getIOSetting(ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(setting.arc_on.name, "DO1");
    EXPECT_EQ(setting.arc_on.type, 2);
    EXPECT_TRUE(setting.arc_on.enable);
    EXPECT_EQ(setting.error.name, "DI7");
    // Bindings that the answer leaves out come back as defaults, with an empty name and not
    // enabled, rather than as a decoding failure.
    EXPECT_EQ(setting.wire_feed.name, "");
    EXPECT_FALSE(setting.wire_feed.enable);
}

TEST_F(ArcWeldingTest, IOSettingRoundTripsAndIsLoggedOnlyOnAVerdict) {
    AW::IOSetting setting;
    setting.gas_test = {"R_weld", 5, 3, true};
    setting.robot_ready = {"DO4", 2, 0, true};
    welding().setIOSetting(setting, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    const auto sent = last("arc_weld.io_setting").payload;
    // All 13 bindings are sent although only two were filled, so the unset ones travel with their
    // default values.
    EXPECT_EQ(sent.getMemberNames().size(), 13u);
    EXPECT_EQ(compact(sent["gas_test"]), R"({"bias":3,"enable":true,"name":"R_weld","type":5})");
    // Comparing the encoded records covers every binding in one check, including those left at
    // their defaults.
    EXPECT_EQ(compact(toJson(welding().getIOSetting(ec_))), compact(toJson(setting)));

    // The log is captured here because the next call must add nothing to it: a null answer carries
    // no code, so it counts as success and writes no line.
    const std::string before = log();
    sim_->script("arc_weld.io_setting", Reply::value(Json::Value()));
    welding().setIOSetting(setting, ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(log(), before);
    sim_->script("arc_weld.io_setting", Reply::error(3));
    welding().setIOSetting(setting, ec_);
    EXPECT_EQ(ec_.value(), 3);
    // The searched text starts with arc_on, which this test never set, so the line must spell out
    // untouched bindings with their defaults too.
    EXPECT_NE(log().find("setIOSetting, ioSetting: arc_on: name: , type: 0, bias: 0, enable: false, wire_feed: "),
              std::string::npos);
}

TEST_F(ArcWeldingTest, CurvesAreStoredWithTheControllersFitAndCalculatedWithoutStoring) {
    AW::CharacteristicCurveData data;
    data.name = "c1";
    // The line through (10, 20) and (30, 60) has slope 40 / 20 = 2 and intercept 20 - 2 * 10 = 0.
    // The record is sent without a slope, so reading back 2 proves that the fit came from the
    // controller.
    data.points = {{10, 20}, {30, 60}};
    welding().setCurrentCharacteristicCurveData(data, ec_);
    ASSERT_FALSE(ec_) << ec_.message();
    const auto stored = welding().getCurrentCharacteristicCurveData("c1", ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(stored.name, "c1");
    EXPECT_EQ(stored.slope, 2.0);
    EXPECT_EQ(stored.intercept, 0.0);
    EXPECT_EQ(stored.points, data.points);
    // The voltage curves are another store.
    EXPECT_EQ(welding().getVoltageCharacteristicCurveData("c1", ec_).name, "");

    data.name = "c2";
    // These points give slope (2 - 1) / (2 - 0) = 0.5 and intercept 1, both non-zero, so a fit
    // that was dropped would show.
    data.points = {{0, 1}, {2, 2}};
    const auto fit = welding().calculateVoltageCurve(data, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_EQ(fit.intercept, 1.0);
    // Calculating returns the fit only to the caller: c2 still can't be found among the stored
    // voltage curves.
    EXPECT_EQ(welding().getVoltageCharacteristicCurveData("c2", ec_).name, "");
    // The logged record is the one passed in, hence slope 0 and intercept 0 instead of the fitted
    // 0.5 and 1.
    EXPECT_NE(log().find("calculateVoltageCurve, data: name: c2, intercept: 0, points: [(0, 1), (2, 2)], slope: 0, "
                         "(0,"),
              std::string::npos);

    // A bare 0 is success without a curve. The caller then gets a record named "default", not one
    // that echoes the requested c2.
    sim_->script("arc_weld.calculate_current_curve", Reply::value(0));
    const auto none = welding().calculateCurrentCurve(data, ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(none.name, "default");
}

// Entries of the wrong shape are dropped one by one: a single value, a triple and a plain 7 go,
// and only [5,6] is left. The rest of the curve is still read.
TEST_F(ArcWeldingTest, CurvePointsThatAreNoPairsAreSkipped) {
    sim_->script("arc_weld.current_characteristic_curve",
                 Reply::value(parseJson(R"({"n":{"name":"n","slope":1.2,"intercept":0.5,
                                                 "points":[[1.0],[1,2,3],7,[5,6]]}})")));
    const auto curve = welding().getCurrentCharacteristicCurveData("n", ec_);
    EXPECT_FALSE(ec_);
    ASSERT_EQ(curve.points.size(), 1u);
    EXPECT_EQ(curve.points[0], (std::array<double, 2>{5, 6}));
    EXPECT_EQ(curve.slope, 1.2);

    // ["a",2] has the right length, so it isn't skipped. Its text can't be converted, which fails
    // the whole call with -260 and leaves no points.
    sim_->script("arc_weld.current_characteristic_curve",
                 Reply::value(parseJson(R"({"n":{"name":"n","points":[["a",2]]}})")));
    EXPECT_TRUE(welding().getCurrentCharacteristicCurveData("n", ec_).points.empty());
    EXPECT_EQ(ec_.value(), -260);
}

TEST_F(ArcWeldingTest, SensorDevicesFollowTheControllersAnswers) {
    // Connecting needs a configuration stored under the same name first. Without one the
    // controller answers -67709, and after setLaserSensorCfg the same call succeeds for "eye".
    welding().connLaserSensorDev("nowhere", ec_);
    EXPECT_EQ(ec_.value(), -67709);
    AW::LaserSensorCfg cfg;
    cfg.name = "eye";
    welding().setLaserSensorCfg(cfg, ec_);
    welding().connLaserSensorDev("eye", ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    welding().openLaserTrack("eye", ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    // This looks at the simulated controller's own state, so it doesn't depend on what the client
    // reported.
    EXPECT_TRUE(controller().values().connectedSensors["eye"].asBool());
    // The order matters: once the device is disconnected, closing its track is refused with
    // -67710.
    welding().disconnLaserSensorDev("eye", ec_);
    welding().closeLaserTrack("eye", ec_);
    EXPECT_EQ(ec_.value(), -67710);

    // Only an integer is a verdict; an "error" member is not read.
    sim_->script("arc_weld.laser_track.connect_device", Reply::error(-3));
    welding().connLaserSensorDev("eye", ec_);
    EXPECT_FALSE(ec_);
    EXPECT_NE(log().find("closeLaserTrack, device_name: eye, (-67710,"), std::string::npos);
}

TEST_F(ArcWeldingTest, CalibrationRunMeasuresPointsAndStoresTheResult) {
    // The run must be started before points are measured. The name given here is the one under
    // which the result is later stored and read back.
    welding().startHandeyeCalibration("he1", 6, ec_);
    ASSERT_FALSE(ec_) << ec_.message();
    const auto point = welding().calibratePoint(2, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(point.id, 2);
    // The simulated values depend on the point's id: id 2 gives 20 to 25 for the robot and 2 to
    // 2.2 for the laser, so a wrong id would show.
    EXPECT_EQ(point.p_robot, (std::vector<double>{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(point.p_laser, (std::vector<double>{2, 2.1, 2.2}));

    AW::HandeyeData data;
    // The loss is the return value, while the calibration record is filled through the first
    // argument.
    const auto loss = welding().calibrateEnd(data, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    EXPECT_EQ(loss, (std::array<double, 3>{0.4, 0.1, 0.25}));
    EXPECT_EQ(data.name, "he1");
    EXPECT_EQ(data.transVector, (std::array<double, 3>{12.5, -3.25, 80}));
    EXPECT_EQ(data.rotMatrix[4], 1.0);
    EXPECT_EQ(compact(toJson(welding().getHandeyeData("he1", ec_))), compact(toJson(data)));
    EXPECT_NE(log().find("calibrateEnd, (0,"), std::string::npos);
}

TEST_F(ArcWeldingTest, CalibrationAnswersReadOnlyLongEnoughArrays) {
    // Five robot values are too few for six and read as six zeros, whereas four laser values are
    // enough and are cut to the first three.
    sim_->script("arc_weld.laser_track.handeye_cali.point",
                 Reply::value(parseJson(R"({"data":{"id":4,"p_robot":[1,2,3,4,5],"p_laser":[1,2,3,4]}})")));
    auto point = welding().calibratePoint(4, ec_);
    EXPECT_EQ(point.p_robot, std::vector<double>(6, 0.0));
    EXPECT_EQ(point.p_laser, (std::vector<double>{1, 2, 3}));
    sim_->script("arc_weld.laser_track.handeye_cali.point",
                 Reply::value(parseJson(R"({"data":{"p_robot":[1,2,3,4,5,6,7,8]}})")));
    point = welding().calibratePoint(4, ec_);
    // The id is taken from the answer alone. With none there it is 0, not the 4 that was asked
    // for.
    EXPECT_EQ(point.id, 0);
    EXPECT_EQ(point.p_robot, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    AW::HandeyeData data;
    data.name = "mine";
    data.mode = true;
    data.xyz_abc = {1, 2, 3, 4, 5, 6};
    // A loss of two values is too short and reads as three zeros. With no handeye_result, name and
    // mode are reset, but xyz_abc keeps what the caller had.
    sim_->script("arc_weld.laser_track.handeye_cali.end", Reply::value(parseJson(R"({"data":{"loss":[1,2]}})")));
    const auto loss = welding().calibrateEnd(data, ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(loss, (std::array<double, 3>{}));
    EXPECT_EQ(data.name, "");  // always overwritten
    EXPECT_FALSE(data.mode);
    EXPECT_EQ(data.xyz_abc, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));  // kept

    // A failure leaves the caller's record exactly as it was.
    data.name = "kept";
    sim_->script("arc_weld.laser_track.handeye_cali.end", Reply::error(-67714));
    welding().calibrateEnd(data, ec_);
    EXPECT_EQ(ec_.value(), -67714);
    EXPECT_EQ(data.name, "kept");
    // The text "on" is no boolean, so decoding fails with -260. The loss of three values was
    // readable, yet zeros are returned and the record stays as it was.
    sim_->script("arc_weld.laser_track.handeye_cali.end",
                 Reply::value(parseJson(R"({"data":{"loss":[1,2,3],"handeye_result":{"mode":"on"}}})")));
    EXPECT_EQ(welding().calibrateEnd(data, ec_), (std::array<double, 3>{}));
    EXPECT_EQ(ec_.value(), -260);
    EXPECT_EQ(data.name, "kept");
}

TEST_F(ArcWeldingTest, AnticollisionSensorIsSetAndReadBack) {
    // Before anything is set the countdown reads 60, so the 30 read back below must come from the
    // call that set it.
    EXPECT_EQ(welding().getAnticollisionState(ec_).countdown, 60);
    welding().setAnticollision("DI3", true, true, 30, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    const auto state = welding().getAnticollisionState(ec_);
    EXPECT_EQ(state.signal, "DI3");
    EXPECT_TRUE(state.enable);
    EXPECT_TRUE(state.block);
    EXPECT_EQ(state.countdown, 30);

    // DO1 is refused with -14510 although DI3 was accepted above. The refusal is logged with all
    // four arguments.
    welding().setAnticollision("DO1", true, false, 30, ec_);
    EXPECT_EQ(ec_.value(), -14510);
    EXPECT_NE(log().find("setAnticollision, signal: DO1, enable: true, block: false, countdown: 30, (-14510,"),
              std::string::npos);

    // A bare 0 holds no state, so the countdown falls back to 60 rather than to the 30 set
    // earlier, and the call still succeeds.
    sim_->script("arc_weld.anticollision_state", Reply::value(0));
    EXPECT_EQ(welding().getAnticollisionState(ec_).countdown, 60);
    EXPECT_FALSE(ec_);
}

}  // namespace
}  // namespace qorvex::testing
