// How the controller's answers to the weaving and laser-tracking controls
// become error codes, the arguments refused before anything is sent, and the
// log lines of the weaving controls.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base_welding_fixture.h"
#include "documented_ranges.h"
#include "logging/logger.h"
#include "source_tree.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using Call = std::function<void(BaseWelding&, std::error_code&)>;

// Wraps a single change to an otherwise accepted parameter set into a call, so whatever code comes
// back is due to that change. The inner function is captured by value because the rows keep the
// call after the table builder has returned.
Call trackParamsWith(std::function<void(LaserTrackParams&)> change) {
    return [change](BaseWelding& w, std::error_code& ec) {
        LaserTrackParams p = acceptedTrackParams();
        change(p);
        w.setLaserTrackParameters(p, ec);
    };
}

// --- answers -------------------------------------------------------------------------

struct WeldingAnswer {
    const char* label;
    Call call;
    // Request key the scripted reply belongs to. It must be the key the call really sends, or the
    // call gets the simulator's ordinary answer instead.
    const char* key;
    Reply reply;
    // Expected value of the error code after the call: 0 for done, 257 for an answer that cannot
    // be read, otherwise the controller's own number unchanged.
    int code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const WeldingAnswer& a, std::ostream* out) { *out << a.label; }

// The frequency and amplitude follow the error code because they can be left out, as other tests
// here do when they switch weaving off.
const Call kSetWeave = [](BaseWelding& w, std::error_code& ec) { w.setWeave(true, ec, 1, 0.001); };
const Call kStartTracking = [](BaseWelding& w, std::error_code& ec) { w.startTracking(ec); };
const Call kBind = [](BaseWelding& w, std::error_code& ec) { w.bindWeaveDo("DO1", "left", true, ec); };
const Call kAddOffset = [](BaseWelding& w, std::error_code& ec) { w.addLaserTrackOffset(1, 2, true, ec); };
const Call kAddOffsetXyz = [](BaseWelding& w, std::error_code& ec) { w.addLaserTrackOffset(1, 2, 3, true, ec); };
const Call kSwing = [](BaseWelding& w, std::error_code& ec) { w.setSwingMotion(1, 2, ec); };

// The same reply can mean different things by control. Weaving turns the answer into an int: true
// becomes 1, -2.7 is cut towards zero to -2, and 1 << 40 does not fit and gives 257. Tracking
// takes an unreadable text as done, and binding even ignores an error member. A change to a shared
// reply reader has to keep these differences.
std::vector<WeldingAnswer> answers() {
    // One text serves three rows: 257 for weaving, 0 for starting tracking and 0 for binding.
    const Json::Value busy("busy");
    return {
        // The answer is the result code.
        {"WeaveRefused", kSetWeave, "move.weaving", Reply::withCode(-3), -3},
        {"WeaveDone", kSetWeave, "move.weaving", Reply::withCode(0), 0},
        {"WeaveNullIsDone", kSetWeave, "move.weaving", Reply::value(Json::Value()), 0},
        {"WeaveTrueReadsAsOne", kSetWeave, "move.weaving", Reply::value(true), 1},
        {"WeaveRealTruncated", kSetWeave, "move.weaving", Reply::value(-2.7), -2},
        {"WeaveErrorMember", kSetWeave, "move.weaving", Reply::error(-67713), -67713},
        {"WeaveTextUnreadable", kSetWeave, "move.weaving", Reply::value(busy), 257},
        {"WeaveObjectUnreadable", kSetWeave, "move.weaving", Reply::value(parseJson(R"({"state":1})")), 257},
        {"WeaveCodeBeyondInt", kSetWeave, "move.weaving", Reply::value(Json::Value(Json::UInt64(1) << 40)), 257},
        {"AdjustOffsetRefused",
         [](auto& w, auto& ec) {
             // The increment is scripted under its own key, move.weaving.incr_offset, not under
             // the move.weaving key that setWeave uses.
             w.adjustTrackOffset({1, 2, 3}, ec);
         },
         "move.weaving.incr_offset", Reply::withCode(-3), -3},
        {"TrackParamsRefused", trackParamsWith([](auto&) {}), "utils.set_laser_track_params", Reply::error(7), 7},
        // Start, stop and the sensor frame: only a code is a refusal.
        {"StartTrackingRefused", kStartTracking, "utils.start_tracking", Reply::withCode(-67708), -67708},
        {"StartTrackingErrorMember", kStartTracking, "utils.start_tracking", Reply::error(-67710), -67710},
        {"StartTrackingOtherAnswerIsDone", kStartTracking, "utils.start_tracking", Reply::value(busy), 0},
        {"StopTrackingRefused", [](auto& w, auto& ec) { w.stopTracking(ec); }, "utils.stop_tracking",
         Reply::withCode(-5), -5},
        {"SensorFrameRefused", [](auto& w, auto& ec) { w.setSensorFrame(Frame{}, ec); }, "utils.set_sensor_frame",
         Reply::error(-4), -4},
        // Binding reads only a number.
        {"BindRefused", kBind, "eci.weave.bind_io", Reply::withCode(-14510), -14510},
        {"BindErrorMemberNotRead", kBind, "eci.weave.bind_io", Reply::error(5), 0},
        {"BindTextIsDone", kBind, "eci.weave.bind_io", Reply::value(busy), 0},
        {"UnbindRefused", [](auto& w, auto& ec) { w.unbindWeaveDo("DO1", ec); }, "eci.weave.bind_io",
         Reply::withCode(-2), -2},
        // Offsets: the controller's refusal, as a failed exchange, is the result.
        {"OffsetRefused", kAddOffset, "utils.laser_track", Reply::withCode(-3), -3},
        {"OffsetXyzRefused", kAddOffsetXyz, "utils.laser_track", Reply::withCode(-3), -3},
        {"OffsetTaken", kAddOffset, "utils.laser_track", Reply::withCode(0), 0},
        {"OffsetAnswerWithoutKey", kAddOffset, "utils.laser_track", Reply::missingKey(), 257},
        // Weaving parameters are sets: the controller's code.
        {"SwingRefused", kSwing, "move.weaving_params", Reply::withCode(-3), -3},
        {"SwingAnswerWithoutKey", kSwing, "move.weaving_params", Reply::missingKey(), 257},
        {"WeaveParamsRefused", [](auto& w, auto& ec) { w.setWeaveParameters(WeaveParams{}, ec); },
         "move.weaving_params", Reply::withCode(-9), -9},
        {"WeaveValuesRefused", [](auto& w, auto& ec) { w.setWeaveParameters(1, 0.001, ec); }, "move.weaving_params",
         Reply::withCode(-9), -9},
    };
}

class AnswerTest : public BaseWeldingTest, public ::testing::WithParamInterface<WeldingAnswer> {};

TEST_P(AnswerTest, BecomesThisCode) {
    // Must come before the call, which waits for the controller's reply.
    sim_->script(GetParam().key, GetParam().reply);
    // A stale error is put in first, so the rows expecting 0 fail if a successful call leaves the
    // caller's code untouched.
    ec_ = internal::makeError(12345);
    GetParam().call(welding(), ec_);
    EXPECT_EQ(ec_.value(), GetParam().code) << ec_.message();
    // Error codes compare by category as well as value. Success has to carry the API category too,
    // so clearing the code with std::error_code's clear(), which sets the system category, would
    // fail here.
    EXPECT_EQ(&ec_.category(), &internal::apiErrorCategory());
}

// The label becomes part of the test name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Controls, AnswerTest, ::testing::ValuesIn(answers()),
                         [](const auto& info) { return std::string(info.param.label); });

// --- refused before sending ---------------------------------------------------------------

struct Refusal {
    const char* label;
    Call call;
    // 258 means a number outside its range, 259 a value that is not finite or not among the known
    // choices, 256 a handle without a connection. The laser offset query has a code of its own,
    // -259.
    int code;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.label; }

// The range rows step just past what acceptedTrackParams() holds: filter1 is accepted at 10 and
// refused at 10.001, cycle_time accepted at 0.5 and refused at 0.51. An infinite delay_time gives
// 259 and not 258, so it got through the range check and was stopped by the one for finite values.
std::vector<Refusal> refusals() {
    return {
        {"VmaxZero", trackParamsWith([](auto& p) { p.vmax = 0; }), 258},
        {"AmaxNegative", trackParamsWith([](auto& p) { p.amax = -1; }), 258},
        {"JmaxZero", trackParamsWith([](auto& p) { p.jmax = 0; }), 258},
        {"Filter1AboveTen", trackParamsWith([](auto& p) { p.filter1 = 10.001; }), 258},
        {"Filter2BelowZero", trackParamsWith([](auto& p) { p.filter2 = -0.1; }), 258},
        {"Filter3AboveOne", trackParamsWith([](auto& p) { p.filter3 = 1.1; }), 258},
        {"DelayNegative", trackParamsWith([](auto& p) { p.delay_time = -0.001; }), 258},
        {"CycleAboveHalf", trackParamsWith([](auto& p) { p.cycle_time = 0.51; }), 258},
        {"YmaxNegative", trackParamsWith([](auto& p) { p.y_max = -1; }), 258},
        {"ZmaxNegative", trackParamsWith([](auto& p) { p.z_max = -1; }), 258},
        {"RangeBeforeCoordFeature", trackParamsWith([](auto& p) {
             // Two errors at once fix the order of the checks: the range code 258 wins over the
             // 259 that the text alone would give.
             p.vmax = 0;
             p.coord_feature = "ab";
         }),
         258},
        {"CoordFeatureUpperCase", trackParamsWith([](auto& p) { p.coord_feature = "XZ"; }), 259},
        {"CoordFeatureEmpty", trackParamsWith([](auto& p) { p.coord_feature = ""; }), 259},
        {"TrackParamNaN", trackParamsWith([](auto& p) { p.vmax = kNaN; }), 259},
        {"TrackParamInfinityPassingItsRange", trackParamsWith([](auto& p) { p.delay_time = kInf; }), 259},
        {"WeaveNaN", [](auto& w, auto& ec) { w.setWeave(true, ec, kNaN, 0.001); }, 259},
        {"WeaveDwellInfinity",
         [](auto& w, auto& ec) {
             // The infinity sits in the middle of the dwell times, so a check of the first element
             // alone would not find it.
             w.setWeave(true, ec, 1, 0.001, {0, kInf, 0});
         },
         259},
        {"SwingNaN", [](auto& w, auto& ec) { w.setSwingMotion(1, kNaN, ec); }, 259},
        {"WeaveParamsRadiusNaN",
         [](auto& w, auto& ec) {
             WeaveParams p;
             // The other fields keep their defaults, which the answer table shows being sent, so
             // the radius alone causes the refusal.
             p.radius = kNaN;
             w.setWeaveParameters(p, ec);
         },
         259},
        {"WeaveValuesInfinity", [](auto& w, auto& ec) { w.setWeaveParameters(kInf, 0.001, ec); }, 259},
        // Their wire texts would name another shape or dwell.
        {"WeaveParamsTypeTheEnumDoesNotName",
         [](auto& w, auto& ec) {
             WeaveParams p;
             p.weaving_type = static_cast<WeavingType>(7);
             w.setWeaveParameters(p, ec);
         },
         259},
        {"WeaveParamsDwellTheEnumDoesNotName",
         [](auto& w, auto& ec) {
             WeaveParams p;
             // weaving_type stays at its default, so the refusal has to come from the check of the
             // dwell type.
             p.dwell_type = static_cast<DwellType>(-2);
             w.setWeaveParameters(p, ec);
         },
         259},
        {"WeaveValuesTypeTheEnumDoesNotName",
         [](auto& w, auto& ec) { w.setWeaveParameters(1.0, 0.002, ec, {}, static_cast<WeavingType>(3)); }, 259},
        {"AdjustOffsetNaN",
         [](auto& w, auto& ec) {
             w.adjustTrackOffset({0, kNaN, 0}, ec);
         },
         259},
        {"LaserOffsetInfinity", [](auto& w, auto& ec) { w.addLaserTrackOffset(-kInf, 0, true, ec); }, 259},
        {"LaserOffsetXyzNaN", [](auto& w, auto& ec) { w.addLaserTrackOffset(0, kNaN, 0, true, ec); }, 259},
        {"SensorFrameNaN",
         [](auto& w, auto& ec) {
             // The six numbers are the translation followed by the angles, so the NaN lands in
             // rpy[1] and the angles are checked as well as the offsets.
             w.setSensorFrame(Frame{0, 0, 0, 0, kNaN, 0}, ec);
         },
         259},
        {"LaserOffsetQueryIsNoRequest",
         [](auto& w, auto& ec) {
             // Six different nonzero values, so that a frame the call had cleared or partly filled
             // would be noticed below.
             Frame frame{1, 2, 3, 4, 5, 6};
             w.getLaserOffset(1, 2, frame, ec);
             EXPECT_EQ(frame.trans, (std::array<double, 3>{1, 2, 3}));
             EXPECT_EQ(frame.rpy, (std::array<double, 3>{4, 5, 6}));
         },
         -259},
        {"MovedFrom",
         [](auto& w, auto& ec) {
             // The reference is to the fixture's own handle, which is left without its channel.
             // Using it must then give the same 256 as a handle whose robot has disconnected, and
             // must not crash.
             BaseWelding taken(std::move(w));
             w.startTracking(ec);
         },
         256},
    };
}

class RefusalTest : public BaseWeldingTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, SendsNothing) {
    GetParam().call(welding(), ec_);
    EXPECT_EQ(ec_.value(), GetParam().code) << ec_.message();
    // The code alone would not show a request that was sent first and refused afterwards. SetUp
    // cleared the recorded requests, and event watches are not counted, so the number must be
    // zero.
    EXPECT_EQ(operationRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusalTest, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.label); });

// --- laser tracking's ranges -------------------------------------------------------------

// Laser tracking's parameters are bound by no Python class, so the Python
// refusal table leaves the ends of their ranges to this test. The ends are
// those welding.h documents, from the tests' own table
// (tests/documented_ranges.txt), which the Python suite holds the library's
// list of ranges to.
TEST_F(BaseWeldingTest, TrackLimitsAreSentAtEveryEndAndRefusedBeyond) {
    TANDU_SOURCE_TREE_OR_SKIP(root);
    // Pointers to members let one loop set a field by the name the table uses. A new double in
    // LaserTrackParams needs an entry here as well as a row in the table; either one alone fails
    // the test.
    const std::map<std::string, double LaserTrackParams::*> fields{
        {"vmax", &LaserTrackParams::vmax},
        {"amax", &LaserTrackParams::amax},
        {"jmax", &LaserTrackParams::jmax},
        {"filter1", &LaserTrackParams::filter1},
        {"filter2", &LaserTrackParams::filter2},
        {"filter3", &LaserTrackParams::filter3},
        {"delay_time", &LaserTrackParams::delay_time},
        {"cycle_time", &LaserTrackParams::cycle_time},
        {"y_max", &LaserTrackParams::y_max},
        {"z_max", &LaserTrackParams::z_max},
    };
    const std::string record = "LaserTrackParams.";
    std::set<std::string> tried;
    for (const documented_ranges::Row& held : documented_ranges::read(root)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that passes over rows of other types. From "LaserTrackParams.vmax" the name "vmax"
        // is left.
        if (held.holder.rfind(record, 0) != 0) continue;
        const std::string name = held.holder.substr(record.size());
        SCOPED_TRACE(name);
        const auto field = fields.find(name);
        // An ASSERT leaves the test at once, which matters because the iterator is dereferenced
        // further down.
        ASSERT_NE(field, fields.end()) << "a field of LaserTrackParams this test does not know";
        ASSERT_TRUE(held.choices.empty()) << "a range of values, not a set, for a double";
        tried.insert(name);
        // The step grows with the bound but is at least 1e-6, so it does not vanish at 0 or get
        // lost in rounding at large bounds. A bound of 0 gives 1e-6, a bound of 10 gives 1e-5.
        const double step = 1e-6 * std::max(1.0, std::abs(held.lowest));
        std::vector<double> inside, outside;
        // An excluded 0 is itself refused and 1e-6 is sent; an included 0 is sent and -1e-6 is
        // refused.
        if (held.lowestExcluded) {
            inside.push_back(held.lowest + step);
            outside.push_back(held.lowest);
        } else {
            inside.push_back(held.lowest);
            outside.push_back(held.lowest - step);
        }
        // A finite upper end counts as included: with 10 as the highest value, 10 is sent and
        // 10.00001 refused.
        if (std::isfinite(held.highest)) {
            inside.push_back(held.highest);
            outside.push_back(held.highest + 1e-6 * std::max(1.0, std::abs(held.highest)));
        } else {
            // Without an upper end the largest finite double must still be sent. Nothing goes into
            // the outside list, because infinity is refused as not finite, with 259, and not by
            // the range.
            inside.push_back(std::numeric_limits<double>::max());
        }
        for (const bool sendable : {true, false}) {
            for (double value : sendable ? inside : outside) {
                SCOPED_TRACE(value);
                LaserTrackParams params = acceptedTrackParams();
                params.*(field->second) = value;
                // Requests pile up over all fields and values in one fixture, so each call is
                // judged by the difference and not by the total.
                const std::size_t before = operationRequests();
                welding().setLaserTrackParameters(params, ec_);
                // The error code is shared by all rounds, so a call that is sent must also reset
                // what a refused one left. The code of a refusal is read from the table.
                EXPECT_EQ(ec_.value(), sendable ? 0 : held.code) << ec_.message();
                EXPECT_EQ(operationRequests(), before + (sendable ? 1 : 0));
            }
        }
    }
    // Catches the opposite gap: a field whose row has gone from the table would otherwise just not
    // be tried.
    std::set<std::string> every;
    for (const auto& [name, member] : fields) every.insert(name);
    EXPECT_EQ(tried, every) << "a field this test knows that the table gives no range";
}

// --- the controller's state ------------------------------------------------------------------

TEST_F(BaseWeldingTest, ControlsReachTheController) {
    welding().setWeave(true, ec_, 2, 0.003, {0.1, 0, 0.1});
    ASSERT_EQ(ec_.value(), 0);
    // Looks at the simulated controller's state, not at the sent request, so the key and its
    // arguments must be ones the simulator understands.
    EXPECT_TRUE(controller().values().weaving);
    welding().bindWeaveDo("DO2", "right", false, ec_);
    EXPECT_TRUE(controller().values().boundOutputs.isMember("DO2"));
    // Unbinding uses the same eci.weave.bind_io key as binding, so the state shows whether the
    // controller could tell the two apart.
    welding().unbindWeaveDo("DO2", ec_);
    EXPECT_FALSE(controller().values().boundOutputs.isMember("DO2"));
    welding().setWeave(false, ec_);
    EXPECT_FALSE(controller().values().weaving);

    welding().startTracking(ec_);
    EXPECT_TRUE(controller().values().tracking);
    welding().stopTracking(ec_);
    EXPECT_FALSE(controller().values().tracking);
    // This is the code of the last call; the steps before it are judged by the state they leave
    // behind.
    EXPECT_EQ(ec_.value(), 0);
}

TEST_F(BaseWeldingTest, CopiesShareTheChannelAndOutliveTheRobotsHandOut) {
    BaseWelding copy = welding();
    // Destroys the fixture's handle while the copy lives on. From here on welding() would
    // dereference an empty pointer; TearDown may reset it a second time without harm.
    welding_.reset();
    copy.startTracking(ec_);
    EXPECT_EQ(ec_.value(), 0);
    BaseWelding assigned = robot_->welding();
    // Assigns over a handle that already has a channel, which is a different path from the copy
    // construction above.
    assigned = copy;
    assigned.stopTracking(ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_FALSE(controller().values().tracking);
}

TEST_F(BaseWeldingTest, ChannelFailuresReachTheCaller) {
    // Shortens the wait for an answer, so that the two replies that never come cost about 150 ms
    // each.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(150); });
    sim_->script("move.weaving", Reply::never());
    welding().setWeave(false, ec_);
    // 263 reports an answer that did not come in time, for a weaving control and a laser offset
    // alike.
    EXPECT_EQ(ec_.value(), 263);
    sim_->script("utils.laser_track", Reply::never());
    welding().addLaserTrackOffset(1, 2, true, ec_);
    EXPECT_EQ(ec_.value(), 263);
    // The handle stays usable as an object after the disconnect, but its calls now give 256, not
    // the 263 of a silent controller.
    robot_->disconnectFromRobot(ec_);
    welding().startTracking(ec_);
    EXPECT_EQ(ec_.value(), 256);
}

// --- log lines ----------------------------------------------------------------------------------

std::string uidPrefix() { return fmt::format("uid: {} | ", internal::GlobalLogger::uid); }

TEST_F(BaseWeldingTest, WeavingControlsLogTheirArgumentsAndCode) {
    WeaveParams outside;
    // Both enums are out of range, yet the expected log line names weaving_type, so that one is
    // reported first.
    outside.weaving_type = static_cast<WeavingType>(7);
    outside.dwell_type = static_cast<DwellType>(3);
    outside.dwell_time = {0.5, 0, 1.5};
    outside.elevation_angle = {0.25, -1};
    outside.phase_invert = true;
    welding().setWeaveParameters(outside, ec_);
    welding().setWeaveParameters(1.0, 0.002, ec_, {0.5, 0, 0.5}, WeavingType::SINE);
    welding().setWeaveParameters(1.0, 0.002, ec_, {}, static_cast<WeavingType>(7));
    // Scripted only now, so that the SINE call above, which uses the same key, still ends with
    // code 0.
    sim_->script("move.weaving_params", Reply::withCode(-3));
    welding().setSwingMotion(3.5, 40, ec_);
    // The waveform arguments are expected in the log even though weaving is being switched off.
    welding().setWeave(false, ec_, 2, 0.003, {1, 1, 1});

    const std::string text = log();
    // Each expected line stops right after the number of the code, which leaves the message text
    // free to change. Their order in the log is not checked.
    for (const std::string line : {
             // A shape the enums do not name is refused, its error line in
             // place of the end line.
             "setWeaveParameters refused, weaving_type: 7 names no weaving type (259,",
             "setWeaveParameters end, frequency: 1, amplitude: 0.002, dwell_time: [0.5, 0, 0.5], weavingType:sine, "
             "ec: (0,",
             "setSwingMotion end, acceleration: 3.5, jerk: 40, ec: (-3,",
             "setWeave end, enable: false, frequency: 2, amplitude: 0.003, dwell_time: [1, 1, 1], ec: (0,",
         }) {
        EXPECT_NE(text.find(uidPrefix() + line), std::string::npos) << line << "\nin\n" << text;
    }
    // The two refused calls must not leave a line that shows the shape as unknown, in either of
    // the two formats.
    EXPECT_EQ(text.find("weavingType:unknown"), std::string::npos) << text;
    EXPECT_EQ(text.find("weave_type: unknown"), std::string::npos) << text;
}

TEST_F(BaseWeldingTest, TrackingAndBindingWriteNoLine) {
    // SetUp has already caused lines by connecting, so the whole text is compared before and after
    // instead of being expected empty.
    const std::string before = log();
    welding().setLaserTrackParameters(acceptedTrackParams(), ec_);
    welding().startTracking(ec_);
    welding().setSensorFrame(Frame{}, ec_);
    welding().adjustTrackOffset({0, 0, 0}, ec_);
    welding().addLaserTrackOffset(0, 0, true, ec_);
    welding().bindWeaveDo("DO1", "left", true, ec_);
    welding().unbindWeaveDo("DO1", ec_);
    Frame frame;
    // This query fails with -259, which shows that an error from it leaves no line either.
    welding().getLaserOffset(0, 0, frame, ec_);
    EXPECT_EQ(log(), before);
}

}  // namespace
}  // namespace qorvex::testing
