// How answers become error codes, records and log lines: the result rule of
// the parameter sets with the departures of some kinds, malformed answers,
// and the channel's own failures.

#include <functional>

#include "arcwelding/record_codec.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using internal::arcweld::toJson;
using tandu::sim::Reply;
using AW = ArcWelding;

// One answer to getArcOnData("n") and what it must give.
struct GetAnswer {
    const char* label;
    Reply reply;
    // The code expected in ec_. A number sent by the controller passes through unchanged, such as
    // 5 or 3, while an answer that cannot be read gives -260 and a missing key 257.
    int code;
    // Runs on the returned record. Each row stores its own generic lambda, which is instantiated
    // for ArcOnData on conversion to this type.
    std::function<void(const AW::ArcOnData&)> check;
};

void PrintTo(const GetAnswer& a, std::ostream* out) { *out << a.label; }

// Compares the serialised forms, so whatever toJson writes is covered without being listed here. A
// field that toJson leaves out would not be noticed.
bool isDefault(const AW::ArcOnData& d) { return compact(toJson(d)) == compact(toJson(AW::ArcOnData{})); }

// The rows end in one of two ways: either the record stays as constructed, or it is read from the
// answer and absent members come out empty or zero.
std::vector<GetAnswer> getAnswers() {
    return {
        {"ErrorMember", Reply::error(5), 5, [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"ErrorZeroBesideData", Reply::value(parseJson(R"({"error":0,"n":{"name":"x","hold_time":7}})")), 0,
         [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"Integer", Reply::value(3), 3, [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"NoMemberForTheName", Reply::value(parseJson(R"({"other":{"name":"other"}})")), 0,
         [](const auto& d) {
             // An object without "error" and without "n" is still read. Nothing is found, so the
             // members are empty or zero and the code stays 0.
             EXPECT_EQ(d.name, "");
             EXPECT_EQ(d.hold_time, 0);
             EXPECT_EQ(d.re_arcon.retry_time, 0);
             EXPECT_EQ(d.slow_wire_feed_speed, 0.0);
         }},
        {"MissingNestedRecordReadsZero",
         Reply::value(parseJson(R"({"n":{"name":"renamed","hold_time":7.9,"current":150}})")), 0,
         [](const auto& d) {
             EXPECT_EQ(d.name, "renamed");  // from the answer, not the argument
             EXPECT_EQ(d.hold_time, 7);     // a real truncated toward zero
             EXPECT_EQ(d.current, 150.0);
             // Neither nested record is in the answer, and that is no error. One that is present
             // with the wrong type is, as the ArrayForANestedRecord row shows with -260.
             EXPECT_FALSE(d.re_arcon.enable);
             EXPECT_EQ(d.re_arcon.retry_time, 0);
             EXPECT_EQ(d.scratch_arcon.distance, 0);
             EXPECT_EQ(d.mode, "");
         }},
        {"TextForANumber", Reply::value(parseJson(R"({"n":{"name":"n","hold_time":"long"}})")), -260,
         [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"ArrayForANestedRecord", Reply::value(parseJson(R"({"n":{"re_arcon":[1,2]}})")), -260,
         [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"TextForTheWholeAnswer", Reply::value("busy"), -260, [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"ErrorThatIsNoNumber", Reply::value(parseJson(R"({"error":"busy"})")), -260,
         [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"IntegerBeyondACode", Reply::value(Json::Value(Json::UInt64(1) << 40)), -260,
         [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
        {"MissingKey", Reply::missingKey(), 257, [](const auto& d) { EXPECT_TRUE(isDefault(d)); }},
    };
}

class GetAnswerTest : public ArcWeldingTest, public ::testing::WithParamInterface<GetAnswer> {};

TEST_P(GetAnswerTest, GivesItsCodeAndRecordAndOneLogLine) {
    // The script has to be in place before the call, because the getter sends its request and
    // reads the reply in one go.
    sim_->script("arc_weld.arcon_param", GetParam().reply);
    const AW::ArcOnData data = welding().getArcOnData("n", ec_);
    EXPECT_EQ(ec_.value(), GetParam().code);
    GetParam().check(data);
    // A read sends the name as a key with a null value, whatever the answer turns out to be.
    EXPECT_EQ(compact(last("arc_weld.arcon_param").payload), R"({"n":null})");
    // The comma after the code fixes its last digit: for code 5 the text ends in "(5,", which a
    // logged 57 would not match.
    EXPECT_NE(log().find(fmt::format("getArcOnData, arconDataName: n, ({},", GetParam().code)), std::string::npos);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, GetAnswerTest, ::testing::ValuesIn(getAnswers()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArcWeldingTest, WholeTableKindsReadTheSetAfterAnErrorOfZero) {
    // Same shape as the ErrorZeroBesideData row, an error of zero beside the data, but this kind
    // goes on to read the set.
    sim_->script("arc_weld.laser_sensordev_cfg",
                 Reply::value(parseJson(R"({"error":0,"s1":{"device_name":"s1","sensor_type":"SMART_IMAGE",
                                            "ip":"10.0.0.9","port":7,"overtime":5,"communication_cycle":9}})")));
    const auto cfg = welding().getLaserSensorCfg("s1", ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(cfg.name, "s1");
    EXPECT_EQ(cfg.type, AW::LaserSensorType::SMART_IMAGE);
    EXPECT_EQ(cfg.port, 7);
    // The request carries no name, so picking "s1" out of the answer is left to the getter.
    EXPECT_TRUE(last("arc_weld.laser_sensordev_cfg").payload.isNull());

    sim_->script("arc_weld.arctrack_data", Reply::value(parseJson(R"({"error":0})")));
    const auto track = welding().getArcTrackParam("t", ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(track.cycle, 0);  // read, and absent
    EXPECT_EQ(track.lr_param.pid, 0.0);

    // The named kinds do not read past an error of zero.
    sim_->script("arc_weld.laser_track_param", Reply::value(parseJson(R"({"error":0,"t":{"job_number":3}})")));
    // The answer does hold "t", but the error of zero ends the reading first. The name and length
    // below are not in the answer; they are what the record holds when nothing is read into it.
    const auto laser = welding().getLaserTrackData("t", ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(laser.name, "default");
    EXPECT_EQ(laser.max_invalid_length, 10.0);
}

TEST_F(ArcWeldingTest, SensorTypesReadAndWriteByTheirWireNames) {
    sim_->script("arc_weld.laser_sensordev_cfg",
                 Reply::value(parseJson(R"({"s1":{"device_name":"s1","sensor_type":"LASER9000"}})")));
    // LASER9000 on the wire reads as CRNT, so the wire text and the enumerator's name need not be
    // the same.
    EXPECT_EQ(welding().getLaserSensorCfg("s1", ec_).type, AW::LaserSensorType::CRNT);
    // The set below uses the same key. With the script left in place it would be answered with the
    // record meant for the get.
    sim_->clearScripts();

    AW::LaserSensorCfg cfg;
    cfg.type = AW::LaserSensorType::SMART_IMAGE;
    welding().setLaserSensorCfg(cfg, ec_);
    // The name of cfg was not touched, and the set files the record under the name it holds by
    // default.
    EXPECT_EQ(last("arc_weld.laser_sensordev_cfg").payload["sensor0"]["sensor_type"], "SMART_IMAGE");
    EXPECT_NE(log().find("type: SMART_IMAGE"), std::string::npos);
}

TEST_F(ArcWeldingTest, FailedGetsOfSomeKindsLogWithoutTheRecord) {
    sim_->script("arc_weld.laser_sensordev_cfg", Reply::error(-8));
    welding().getLaserSensorCfg("s1", ec_);
    EXPECT_EQ(ec_.value(), -8);
    // An error of zero leaves ec_ clear but yields no record either, so this get also logs the
    // short form.
    sim_->script("arc_weld.laser_handeye_data", Reply::value(parseJson(R"({"error":0})")));
    const auto handeye = welding().getHandeyeData("h", ec_);
    EXPECT_FALSE(ec_);
    EXPECT_EQ(handeye.name, "");
    // This kind asks with 0 as the value, where getArcOnData sends null.
    EXPECT_EQ(compact(last("arc_weld.laser_handeye_data").payload), R"({"h":0})");

    const std::string text = log();
    EXPECT_NE(text.find("[E|"), std::string::npos);
    EXPECT_NE(text.find("getLaserSensorCfg, name: s1, (-8,"), std::string::npos);
    // Both searches must hit the same position: the first mention of the getter in the log is
    // already the line with the code, with no other line before it.
    EXPECT_EQ(text.find("getLaserSensorCfg, name: s1, (-8,", text.find("getLaserSensorCfg")),
              text.find("getLaserSensorCfg"));
    EXPECT_NE(text.find("getHandeyeData, name: h, (0,"), std::string::npos);
    // This is how an untouched hand-eye record would be printed, so its absence shows that the
    // line carries no record.
    EXPECT_EQ(text.find("ret: name: , mode: false"), std::string::npos);
}

// One removal answer and what it gives for each reading rule.
struct RemovalAnswer {
    const char* label;
    Json::Value answer;
    int verdictCode;  // the kinds that take an "error" member
    int integerCode;  // the kinds that take integers only
    // Whether the call's line is expected in the log. Object, Null and Text give code 0 and no
    // line, while an integer of 0 gives code 0 with a line.
    bool verdictLogged;
    // Applies to removeLaserSensorCfg. removeArcTrackParam shares the integer rule for its code,
    // but no line of it is expected for any row.
    bool integerLogged;
};

void PrintTo(const RemovalAnswer& a, std::ostream* out) { *out << a.label; }

class RemovalAnswerTest : public ArcWeldingTest, public ::testing::WithParamInterface<RemovalAnswer> {};

TEST_P(RemovalAnswerTest, IsReadByTheKindsRule) {
    const RemovalAnswer& a = GetParam();
    for (const char* key :
         {"arc_weld.remove.weave_param", "arc_weld.remove.laser_sensordev_cfg", "arc_weld.remove.arctrack_data"}) {
        sim_->script(key, Reply::value(a.answer));
    }
    // The three removals share ec_, so each code is checked before the next call overwrites it.
    welding().removeWeaveData("w1", ec_);
    EXPECT_EQ(ec_.value(), a.verdictCode);
    welding().removeLaserSensorCfg(std::vector<std::string>{"s1", "s2"}, ec_);
    EXPECT_EQ(ec_.value(), a.integerCode);
    welding().removeArcTrackParam("t1", ec_);
    EXPECT_EQ(ec_.value(), a.integerCode);

    const std::string text = log();
    // Comparing with the flag checks both directions: the line must be there when it is true and
    // missing when it is false.
    EXPECT_EQ(text.find("removeWeaveData, weaveDataName: w1") != std::string::npos, a.verdictLogged);
    EXPECT_EQ(text.find(R"(removeLaserSensorCfg, device_name: ["s1", "s2"])") != std::string::npos, a.integerLogged);
    EXPECT_EQ(text.find("removeArcTrackParam"), std::string::npos);
}

// The rules part at ErrorMember: {"error":4} gives 4 and a line for the weave data, but 0 and no
// line for the kinds that take integers only. A bare -7 is read alike by both.
INSTANTIATE_TEST_SUITE_P(Answers, RemovalAnswerTest,
                         ::testing::Values(RemovalAnswer{"Object", parseJson(R"({"done":true})"), 0, 0, false, false},
                                           RemovalAnswer{"Null", Json::Value(), 0, 0, false, false},
                                           RemovalAnswer{"Text", Json::Value("ok"), 0, 0, false, false},
                                           RemovalAnswer{"Integer", Json::Value(-7), -7, -7, true, true},
                                           RemovalAnswer{"Zero", Json::Value(0), 0, 0, true, true},
                                           RemovalAnswer{"ErrorMember", parseJson(R"({"error":4})"), 4, 0, true,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArcWeldingTest, ChannelFailuresReachEveryKindOfOperation) {
    sim_->script("arc_weld.seg_param", Reply::missingKey());
    welding().setSegData(AW::SegData{}, ec_);
    EXPECT_EQ(ec_.value(), 257);
    // Only the unanswered requests meet the short time-out.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(150); });
    // The request stays unanswered, so the call ends only when the 150 ms are over, with 263.
    sim_->script("arc_weld.seg_param", Reply::never());
    EXPECT_EQ(welding().getSegData("s", ec_).name, "default");
    EXPECT_EQ(ec_.value(), 263);
    sim_->script("arc_weld.remove.seg_param", Reply::never());
    welding().removeSegData("s", ec_);
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_NE(log().find("removeSegData, segDataName: s, (263,"), std::string::npos);

    // From here on the code is 256 instead of 263: the connection is gone, not merely silent.
    robot_->disconnectFromRobot(ec_);
    welding().removeSegData("s", ec_);
    EXPECT_EQ(ec_.value(), 256);
    // A failed status read shows -1, so it cannot be mistaken for a status of 0.
    EXPECT_EQ(welding().getWelderStatus(ec_).arc_welding, -1);
    EXPECT_EQ(ec_.value(), 256);
}

TEST_F(ArcWeldingTest, CopiesWorkOnTheirOwnAndAMovedFromServiceReports256) {
    // The copy has to be taken before the move, while welding_ still holds its connection.
    ArcWelding copy = welding();
    ArcWelding moved = std::move(*welding_);
    copy.setWeldMode(AW::WeldMode::Real, ec_);
    EXPECT_FALSE(ec_) << ec_.message();
    // The mode set through the copy is read back through the other object, so both reach the same
    // controller.
    EXPECT_EQ(moved.getWeldMode(ec_), AW::WeldMode::Real);
    EXPECT_FALSE(ec_) << ec_.message();

    // Counted after the calls above, so that only the moved-from call lies between the two
    // readings. It must fail without sending a request.
    const std::size_t before = sim_->requestCount();
    welding().getWeldMode(ec_);  // NOLINT(bugprone-use-after-move): the moved-from state is the subject
    EXPECT_EQ(ec_.value(), 256);
    EXPECT_EQ(sim_->requestCount(), before);
}

TEST_F(ArcWeldingTest, ServiceOutlivesTheRobotThatHandedItOut) {
    ArcWelding kept = robot_->arcWelding();
    // The mode is changed at the controller, not through the service. Reading Simu after the robot
    // is gone shows that the kept service still gets answers.
    controller().change([](auto& v) { v.weldMode = "simu"; });
    robot_.reset();
    EXPECT_EQ(kept.getWeldMode(ec_), AW::WeldMode::Simu);
    EXPECT_FALSE(ec_) << ec_.message();
}

}  // namespace
}  // namespace qorvex::testing
