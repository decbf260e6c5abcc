// The request bodies of the welding commands, as the controller must receive
// them: one table of golden bodies, then the refusals of numbers that must
// not reach the arm.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "arcwelding/welding_payloads.h"
#include "network/xservice.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using AW = ArcWelding;
using internal::motion::weldingBody;
using internal::motion::weldingSendable;

// Pins the JSON that weldingBody writes, the lines it logs and the reasons weldingSendable gives
// for refusing a command. Small factories build commands with one unusual field each, and the
// golden table and the refusal table share some of them. In the golden test a row's closure
// receives a fresh XService and its result is compared as text with the normalised expectation.
// Writing and refusing are tested apart: weldingBody also produces a body for some commands that
// weldingSendable rejects, such as an unnamed rotation type.
CartesianPosition pointAt(double x) { return CartesianPosition({x, 0.0, 0.5, 0.0, 0.0, 1.5}); }

// The posture text of pointAt(x) without offset.
std::string P(const char* x) {
    // The coordinate comes in as text and the others are spelled "0.0", because the comparison
    // tells integers from reals: P("0.1") starts with "trans":[0.1,0.0,0.5].
    return std::string(R"({"trans":[)") + x + R"(,0.0,0.5],"rot":[0.0,0.0,1.5],"elb":0.0})";
}

// Captures the commands by value, since the closure runs long after this call has returned. The
// channel is left as a parameter so that each test supplies its own.
template <class T>
std::function<Json::Value(const XService&)> body(std::vector<T> cmds) {
    return [cmds](const XService& service) { return weldingBody(cmds, service); };
}

// One golden row. `label` also becomes part of the test's name, so it must stay distinct from the
// others even after punctuation is replaced.
struct PayloadGolden {
    const char* label;
    std::function<Json::Value(const XService&)> build;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const PayloadGolden& g, std::ostream* out) { *out << g.label; }

// Fills the weld switch. ref_start goes out as "from_start", and the distance is sent unscaled, 20
// as 20.0, unlike speed and zone.
AW::WMoveLCommand switching(AW::WMoveLCommand cmd) {
    cmd.arc_set_opt.arc_data = "default";
    cmd.arc_set_opt.ref_start = false;
    cmd.arc_set_opt.distance = 20;
    return cmd;
}

// Sets the optional parts of a target. The three conf values are padded with zeros to eight, the
// single external value is not padded, the offset moves inside "point", and customInfo is sent as
// "custom".
AW::WMoveLCommand withConf(AW::WMoveLCommand cmd) {
    cmd.target.confData = {1, -1, 2};
    cmd.target.external = {0.25};
    cmd.offset = CartesianPosition::Offset(CartesianPosition::Offset::relTool, Frame({0, 0, 0.01}, {0, 0, 0}));
    cmd.customInfo = "seam 3";
    return cmd;
}

AW::WMoveLCommand rate(double rotSpeed) {
    AW::WMoveLCommand cmd(pointAt(0.1));
    cmd.rotSpeed = rotSpeed;
    return cmd;
}

// Takes an int so that values outside the enum can be built. In the body 1 becomes "rot_axis", 2
// "fixed_axis", and 7 falls back to "const_pose"; weldingSendable refuses the 7 before that
// matters.
AW::WMoveCFCommand rotType(int type) {
    AW::WMoveCFCommand cmd(pointAt(0.1), pointAt(0.2), 6.28);
    cmd.rotType = static_cast<MoveCFCommand::RotType>(type);
    return cmd;
}

// A pendulum with a start point and two competing offsets. The inherited `offset` must not appear
// in the body, while `targetOffset` appears twice, under "point" and under "target", because both
// describe the same target.
AW::WMoveLPendulumCommand pendulum() {
    AW::WMoveLPendulumCommand cmd(pointAt(0.1), pointAt(0.2), pointAt(0.3), 100, 2.0, 50, 60);
    cmd.zone = 30;  // never sent: the swing stops at every target
    // The values differ from the target offset on purpose of the check: a 1.0 in the body's offset
    // would show that the wrong one was written.
    cmd.offset = CartesianPosition::Offset(CartesianPosition::Offset::offs, Frame({1, 1, 1}, {0, 0, 0}));
    cmd.targetOffset = CartesianPosition::Offset(CartesianPosition::Offset::offs, Frame({0, 0, 0.5}, {0, 0, 0}));
    // Naming the arc data is enough to bring in "arc_set"; the other two fields then go out with
    // their defaults, from_start true and distance 0.0.
    cmd.arc_set_opt.arc_data = "thin";
    return cmd;
}

// The tail of a line or circle body whose command names no weave or tracking data: both keys are
// sent all the same. Pendulum bodies have neither.
const std::string kWeaveLine = R"("weave_data":"","track_data":"")";

class WeldingBodies : public ::testing::TestWithParam<PayloadGolden> {};

TEST_P(WeldingBodies, MatchTheControllersForm) {
    XService service;
    // The expectation goes through the same parser and writer as the body, so line breaks and key
    // order in the raw strings do not matter. Number types do: "zone":0 and "zone":0.0 are
    // different texts.
    EXPECT_EQ(compact(GetParam().build(service)), golden(GetParam().expected));
}

// Speed and zone are divided by 1000 (100 becomes 0.1, 5 becomes 0.005), while angle, frequency,
// wire time and dwell times go out as given. A speed or zone of -1 leaves its field out, except
// that a pendulum always carries the integer zone 0. One command is written as a bare object and
// several lines or wire feeds as a "path" list; segment-on is the exception and writes its first
// command. An empty segment list and the weave, laser track and segment "off" commands give null.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, WeldingBodies,
    ::testing::Values(
        PayloadGolden{"line, nothing given", body<AW::WMoveLCommand>({AW::WMoveLCommand(pointAt(0.1))}),
                      R"({"point":)" + P("0.1") + "," + kWeaveLine + "}"},
        PayloadGolden{"line speed only", body<AW::WMoveLCommand>({AW::WMoveLCommand(pointAt(0.1), 100, -1, "w", "t")}),
                      R"({"point":)" + P("0.1") + R"(,"traj":{"speed":0.1},"weave_data":"w","track_data":"t"})"},
        PayloadGolden{"line zone only", body<AW::WMoveLCommand>({AW::WMoveLCommand(pointAt(0.1), -1, 5)}),
                      R"({"point":)" + P("0.1") + R"(,"traj":{"zone":0.005},)" + kWeaveLine + "}"},
        PayloadGolden{"line rotation speed only", body<AW::WMoveLCommand>({rate(0.5)}),
                      R"({"point":)" + P("0.1") + R"(,"traj":{"rot_speed":0.5},)" + kWeaveLine + "}"},
        // Below 0 is "not given" as for MoveLCommand: only -1 leaves "traj"
        // out, any other negative rate sends it as null.
        PayloadGolden{"line rotation speed not given", body<AW::WMoveLCommand>({rate(-0.5)}),
                      R"({"point":)" + P("0.1") + R"(,"traj":null,)" + kWeaveLine + "}"},
        PayloadGolden{"line with weld switch", body<AW::WMoveLCommand>({switching(AW::WMoveLCommand(pointAt(0.1)))}),
                      R"({"point":)" + P("0.1") + "," + kWeaveLine +
                          R"(,"arc_set":{"arc_data":"default","from_start":false,"distance":20.0}})"},
        PayloadGolden{"line with conf, external, offset and custom",
                      body<AW::WMoveLCommand>({withConf(AW::WMoveLCommand(pointAt(0.1)))}),
                      R"({"point":{"trans":[0.1,0.0,0.5],"rot":[0.0,0.0,1.5],"elb":0.0,
                   "conf":[1.0,-1.0,2.0,0.0,0.0,0.0,0.0,0.0],"external":[0.25],
                   "offset":{"type":"reltool","trans":[0.0,0.0,0.01],"rot":[0.0,0.0,0.0]}},
                   "custom":"seam 3",)" +
                          kWeaveLine + "}"},
        PayloadGolden{
            "two lines make a path",
            body<AW::WMoveLCommand>({AW::WMoveLCommand(pointAt(0.1)), AW::WMoveLCommand(pointAt(0.2), 10, 2, "w")}),
            R"({"path":[{"point":)" + P("0.1") + "," + kWeaveLine + R"(},{"point":)" + P("0.2") +
                R"(,"traj":{"speed":0.01,"zone":0.002},"weave_data":"w","track_data":""}]})"},
        PayloadGolden{"circle",
                      body<AW::WMoveCCommand>({AW::WMoveCCommand(pointAt(0.1), pointAt(0.2), 50, 3, "w", "t")}),
                      R"({"point":)" + P("0.1") + R"(,"traj":{"speed":0.05,"zone":0.003},"aux":)" + P("0.2") +
                          R"(,"weave_data":"w","track_data":"t"})"},
        PayloadGolden{"full circle, fixed axis", body<AW::WMoveCFCommand>({rotType(2)}),
                      R"({"point":)" + P("0.1") + R"(,"aux":)" + P("0.2") +
                          R"(,"circle":{"angle":6.28,"rot_type":"fixed_axis"},)" + kWeaveLine + "}"},
        PayloadGolden{"full circle, rotating axis", body<AW::WMoveCFCommand>({rotType(1)}),
                      R"({"point":)" + P("0.1") + R"(,"aux":)" + P("0.2") +
                          R"(,"circle":{"angle":6.28,"rot_type":"rot_axis"},)" + kWeaveLine + "}"},
        PayloadGolden{"full circle, unknown rotation type", body<AW::WMoveCFCommand>({rotType(7)}),
                      R"({"point":)" + P("0.1") + R"(,"aux":)" + P("0.2") +
                          R"(,"circle":{"angle":6.28,"rot_type":"const_pose"},)" + kWeaveLine + "}"},
        PayloadGolden{"pendulum with start point", body<AW::WMoveLPendulumCommand>({pendulum()}),
                      R"({"point":{"trans":[0.2,0.0,0.5],"rot":[0.0,0.0,1.5],"elb":0.0,
                   "offset":{"type":"offs","trans":[0.0,0.0,0.5],"rot":[0.0,0.0,0.0]}},
                   "traj":{"speed":0.1,"zone":0},"start_aux":)" +
                          P("0.1") + R"(,"target_aux":)" + P("0.3") + R"(,"target":{"trans":[0.2,0.0,0.5],
                   "rot":[0.0,0.0,1.5],"elb":0.0,
                   "offset":{"type":"offs","trans":[0.0,0.0,0.5],"rot":[0.0,0.0,0.0]}},
                   "frequency":2.0,"dwell_time_left":50.0,"dwell_time_right":60.0,
                   "arc_set":{"arc_data":"thin","from_start":true,"distance":0.0}})"},
        PayloadGolden{"pendulum continuing",
                      body<AW::WMoveLPendulumCommand>({AW::WMoveLPendulumCommand(nullptr, pointAt(0.2), pointAt(0.3))}),
                      R"({"point":)" + P("0.2") + R"(,"traj":{"zone":0},"target_aux":)" + P("0.3") + R"(,"target":)" +
                          P("0.2") + R"(,"frequency":0.1,"dwell_time_left":0.0,"dwell_time_right":0.0})"},
        PayloadGolden{"arc on", body<AW::ArcOnCommand>({AW::ArcOnCommand("on1", "weld1")}),
                      R"({"arcon_data":"on1","arc_data":"weld1"})"},
        PayloadGolden{"arc off", body<AW::ArcOffCommand>({AW::ArcOffCommand()}), R"({"arcoff_data":"default"})"},
        PayloadGolden{"wire feed", body<AW::FeedOnWireCommand>({AW::FeedOnWireCommand(2.0, 1.5, false)}),
                      R"({"time":2.0,"speed":1.5,"feed":false})"},
        PayloadGolden{"wire back", body<AW::FeedBackWireCommand>({AW::FeedBackWireCommand(3.0)}),
                      R"({"time":3.0,"speed":1.0,"reverse":true})"},
        PayloadGolden{"two wire feeds",
                      body<AW::FeedOnWireCommand>({AW::FeedOnWireCommand(1.0), AW::FeedOnWireCommand(2.0)}),
                      R"({"path":[{"time":1.0,"speed":1.0,"feed":true},{"time":2.0,"speed":1.0,"feed":true}]})"},
        PayloadGolden{"weave on", body<AW::WeaveOnCommand>({AW::WeaveOnCommand("zigzag")}),
                      R"({"weave_data":"zigzag"})"},
        PayloadGolden{"laser track on", body<AW::LaserTrackOnCommand>({AW::LaserTrackOnCommand("he1", "lt1")}),
                      R"({"laser_handeye_data":"he1","laser_track_data":"lt1"})"},
        PayloadGolden{"segment on writes the first only",
                      body<AW::SegOnCommand>({AW::SegOnCommand("s1"), AW::SegOnCommand("s2")}), R"({"seg_data":"s1"})"},
        PayloadGolden{"no segment", body<AW::SegOnCommand>({}), "null"},
        PayloadGolden{"weave off", body<AW::WeaveOffCommand>({AW::WeaveOffCommand()}), "null"},
        PayloadGolden{"laser track off", body<AW::LaserTrackOffCommand>({AW::LaserTrackOffCommand()}), "null"},
        PayloadGolden{"segment off", body<AW::SegOffCommand>({AW::SegOffCommand()}), "null"}),
    [](const ::testing::TestParamInfo<PayloadGolden>& info) {
        // Test names may hold letters, digits and underscores, so every other character is
        // replaced: "line, nothing given" becomes "line__nothing_given".
        std::string name;
        // The cast matters because isalnum is undefined for negative char values.
        for (const char* c = info.param.label; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A channel whose robot logger writes the bare lines into a text.
std::pair<std::unique_ptr<XService>, std::shared_ptr<std::ostringstream>> capturingService() {
    auto service = std::make_unique<XService>();
    // The sink keeps a reference to this stream, not a copy. The stream is therefore returned
    // along with the service and must be kept as long as anything may still log.
    auto text = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
    // Just the message, without time, level or logger name, so the text is the same on every run.
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("welding-bodies", sink);
    logger->set_level(spdlog::level::info);
    // From here on the service logs through the capturing logger, so this has to happen before it
    // is handed to weldingBody.
    service->logger_.store(logger);
    return {std::move(service), text};
}

// Each command is logged once, with the texts users search their logs for.
TEST(WeldingBodyLogs, OneLinePerWrittenCommand) {
    auto [service, lines] = capturingService();
    // Speed and zone are picked to differ from their defaults, so the log check below can tell
    // given values from unset ones.
    AW::WMoveLCommand line(pointAt(0.1), 100, 5, "w1", "t1");
    line.arc_set_opt.arc_data = "a1";
    // The same command twice must give two log lines: logging goes by command written, not by
    // request.
    weldingBody(std::vector<AW::WMoveLCommand>{line, line}, *service);
    // The second segment is not written into the body, so it must not be logged either.
    weldingBody(std::vector<AW::SegOnCommand>{AW::SegOnCommand("s1"), AW::SegOnCommand("s2")}, *service);
    weldingBody(std::vector<AW::FeedBackWireCommand>{AW::FeedBackWireCommand(2.5, 1.0, false)}, *service);
    weldingBody(std::vector<AW::WMoveLPendulumCommand>{AW::WMoveLPendulumCommand(nullptr, pointAt(0.2), pointAt(0.3))},
                *service);
    // Read after the last call, so it holds the output of all four.
    const std::string text = lines->str();
    std::size_t lineCount = 0;
    for (char c : text) lineCount += c == '\n';
    // 2 lines, 1 segment, 1 wire feed and 1 pendulum make 5.
    EXPECT_EQ(lineCount, 5u) << text;
    // The log shows the values as the caller gave them, 100 and 5, not the scaled 0.1 and 0.005 of
    // the body.
    EXPECT_NE(text.find("s:100, z:5, js:-1, weavedata:w1, arcset:a1, arctrack:t1"), std::string::npos) << text;
    EXPECT_NE(text.find("| Process segon s1"), std::string::npos) << text;
    EXPECT_EQ(text.find("s2"), std::string::npos) << text;
    EXPECT_NE(text.find("| Process feedbackwire 2.5 1 false"), std::string::npos) << text;
    EXPECT_NE(text.find("| Process pendulum motion target"), std::string::npos) << text;
    // The pendulum was built without these numbers, so this pins the defaults: frequency 0.1 and
    // both dwell times 0, as in the "pendulum continuing" body.
    EXPECT_NE(text.find("f:0.1, dtl:0, dtr:0, arcset:"), std::string::npos) << text;
}

TEST(WeldingSendable, RefusesWhatMustNotReachTheArm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case: what the refusal names, the field and why ("" where the
    // command may be sent).
    struct Case {
        // The refusal text is computed while the table is being built, and the loop at the end
        // merely compares it.
        const char* label;
        std::string refusal;
        const char* expected;
    };
    // Returns the refusal's text for one command. It also checks on every call that the returned
    // bool and the Refusal agree, so neither can change without the other. Each call starts with a
    // fresh Refusal, so no reason carries over from an earlier case.
    const auto why = [](const auto& cmd) {
        internal::Refusal refusal;
        const bool sendable = weldingSendable(cmd, refusal);
        EXPECT_EQ(sendable, !refusal.refused());
        return refusal.text();
    };
    AW::WMoveLCommand line(pointAt(0.1));
    AW::WMoveLCommand nanTarget(pointAt(nan));
    AW::WMoveLCommand infDistance(pointAt(0.1));
    infDistance.arc_set_opt.distance = inf;
    AW::WMoveCCommand badAux(pointAt(0.1), pointAt(inf));
    AW::WMoveCFCommand badAngle(pointAt(0.1), pointAt(0.2), nan);
    // The numbers after the angle are speed and zone. The speed of -1 is the accepted "not given"
    // marker, so the zone of -3 is what gets refused.
    AW::WMoveCFCommand badZone(pointAt(0.1), pointAt(0.2), 1.0, -1, -3);
    AW::WMoveLPendulumCommand badFrequency(nullptr, pointAt(0.2), pointAt(0.3), -1, nan);
    AW::WMoveLPendulumCommand badStart(pointAt(nan), pointAt(0.2), pointAt(0.3));
    // Without a start point the field still exists in the object, so a bad value in it must not
    // block the command.
    AW::WMoveLPendulumCommand unusedStart(nullptr, pointAt(0.2), pointAt(0.3));
    unusedStart.startAux.trans[0] = nan;  // never sent
    // The left dwell time is a valid 0, so the message has to name the right one.
    AW::WMoveLPendulumCommand badDwell(nullptr, pointAt(0.2), pointAt(0.3), -1, 1.0, 0, inf);
    AW::WMoveLPendulumCommand badTargetAux(nullptr, pointAt(0.2), pointAt(inf));
    // An offset type no member names; the pendulum's own offsets are sent,
    // the inherited one never is.
    const CartesianPosition::Offset unnamedOffset(static_cast<CartesianPosition::Offset::Type>(7), Frame());
    // These variants start from pendulum(), which has a start point; its start offset is therefore
    // sent and must be checked.
    AW::WMoveLPendulumCommand unnamedTargetOffset = pendulum();
    unnamedTargetOffset.targetOffset = unnamedOffset;
    AW::WMoveLPendulumCommand unnamedAuxOffset = pendulum();
    unnamedAuxOffset.targetAuxOffset = unnamedOffset;
    AW::WMoveLPendulumCommand unnamedStartOffset = pendulum();
    unnamedStartOffset.startAuxOffset = unnamedOffset;
    AW::WMoveLPendulumCommand unusedStartOffset = unnamedStartOffset;
    // Same bad offset as above, but with the start point switched off it is not sent, so the
    // command passes.
    unusedStartOffset.enableStartAux = false;
    // The pendulum ignores the inherited offset and may carry a bad one; the plain line further
    // down sends that same member and is refused for it.
    AW::WMoveLPendulumCommand unsentInheritedOffset = pendulum();
    unsentInheritedOffset.offset = unnamedOffset;
    AW::WMoveLCommand unnamedLineOffset(pointAt(0.1));
    unnamedLineOffset.offset = unnamedOffset;
    // The first eight rows may be sent, the others must be refused with exactly this text.
    // Negative values are not treated alike: a rotation speed of -0.5 counts as not given, whereas
    // a zone below -1 is an error. Range messages quote the value and its limits, so a changed
    // limit has to be changed here too.
    const Case cases[] = {
        {"plain line", why(line), ""},
        {"marker rate", why(rate(-1.0)), ""},
        {"zero rate", why(rate(0.0)), ""},
        {"negative rate, not given", why(rate(-0.5)), ""},
        {"unused start point", why(unusedStart), ""},
        {"names only", why(AW::ArcOnCommand()), ""},
        {"unused start offset", why(unusedStartOffset), ""},
        {"unsent inherited offset", why(unsentInheritedOffset), ""},
        {"NaN target", why(nanTarget), "target: not finite"},
        {"NaN rate", why(rate(nan)), "rotSpeed: not finite"},
        {"infinite switch distance", why(infDistance), "arc_set_opt.distance: not finite"},
        {"infinite aux", why(badAux), "aux: not finite"},
        {"NaN angle", why(badAngle), "angle: not finite"},
        {"rotation type the enum does not name", why(rotType(7)), "rotType: a value the enum does not name"},
        {"negative zone", why(badZone), "zone: below -1 (-1: the default zone)"},
        {"NaN frequency", why(badFrequency), "frequency: nan outside [0.1, 5]"},
        {"NaN start point", why(badStart), "startAux: not finite"},
        {"infinite dwell", why(badDwell), "dwellTimeRight: inf outside [0, 10000]"},
        {"infinite target aux", why(badTargetAux), "targetAux: not finite"},
        {"pendulum target offset type the enum does not name", why(unnamedTargetOffset),
         "targetOffset: a type the enum does not name"},
        {"pendulum aux offset type the enum does not name", why(unnamedAuxOffset),
         "targetAuxOffset: a type the enum does not name"},
        {"pendulum start offset type the enum does not name", why(unnamedStartOffset),
         "startAuxOffset: a type the enum does not name"},
        {"line offset type the enum does not name", why(unnamedLineOffset), "offset: a type the enum does not name"},
        {"NaN wire time", why(AW::FeedOnWireCommand(nan)), "time: nan is no finite time of at least 0.1 s"},
        {"infinite wire speed", why(AW::FeedBackWireCommand(1.0, inf)), "speed: not finite"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.refusal, c.expected) << c.label;
}

}  // namespace
}  // namespace qorvex::testing
