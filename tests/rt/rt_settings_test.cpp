// Controller-side real-time settings: their bounds, what they send, and how
// they read the controller's answers.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "logging/logger.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Frames are 16 numbers, row by row: the translation at indices 3, 7 and 11, the last row at 12 to
// 15, the diagonal at 0, 5, 10 and 15. The cases below spoil one entry of this matrix by its
// index.
constexpr std::array<double, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The matrix is taken by value, so the caller's stays as it was: with(kIdentity, 15, 2) is the
// identity with a last row of 0 0 0 2.
std::array<double, 16> with(std::array<double, 16> m, std::size_t i, double v) {
    m[i] = v;
    return m;
}

// Runs each test against a simulated controller started as the 6-axis robot, which is why the
// per-joint and load cases here assume six joints.
class RtSettingsTest : public RtFixture<VelmoRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
    }
    // The value of the last `key` the controller stored, or null.
    Json::Value stored(const std::string& key) {
        // Held as a local copy, so that the iterator below refers to a map that lives until the
        // method returns.
        const auto settings = rtValues().settings;
        const auto found = settings.find(key);
        // A key that was not stored gives a null value instead of failing, so a caller's check on
        // its fields fails in the test rather than crashing it.
        return found == settings.end() ? Json::Value() : found->second;
    }
    // Shared by all calls of a test and not reset between them. A case that expects 0 after a
    // refused one therefore also checks that a successful call clears the old code.
    std::error_code ec_;
};

// A valid matrix must give code 0 and be sent; an invalid one must give 260 and send nothing.
struct MatrixCase {
    const char* name;
    std::array<double, 16> m;
    bool valid;
};

// A translation of 0.1 0.2 0.3 under the rotation block of rows r0, r1, r2.
std::array<double, 16> rigid(const std::array<double, 3>& r0, const std::array<double, 3>& r1,
                             const std::array<double, 3>& r2) {
    return {r0[0], r0[1], r0[2], 0.1, r1[0], r1[1], r1[2], 0.2, r2[0], r2[1], r2[2], 0.3, 0, 0, 0, 1};
}

// Every call that takes a frame checks it the same way: finite, last row
// 0 0 0 1, a proper rotation block within 1e-5.
const std::vector<MatrixCase>& matrixCases() {
    // The cosine of 30 degrees; its sine is 0.5. Cut to 6 decimals, the squared row length is
    // 0.7499993 + 0.25 = 0.9999993, well within the tolerance.
    const double c = 0.8660254037844387;  // 30 degrees about z
    // Each invalid entry isolates one rule. The mirror, the point reflection and the swapped axes
    // have unit, orthogonal rows, so only their determinant of -1 gives them away. The skewed
    // block has unit rows (0.64 + 0.36) whose product is 0.96. A 1e-5 at index 1 makes columns 0
    // and 1 multiply to exactly 1e-5, which still passes. The row of 1.000005 passes by its
    // length; its square is off by slightly more than 1e-5. The last row has no tolerance: even
    // 1e-9 there is refused.
    static const std::vector<MatrixCase> cases{
        {"identity", kIdentity, true},
        {"30 degrees about z", rigid({c, -0.5, 0}, {0.5, c, 0}, {0, 0, 1}), true},
        {"30 degrees about z to 6 decimals", rigid({0.866025, -0.5, 0}, {0.5, 0.866025, 0}, {0, 0, 1}), true},
        {"last row 0.999999", with(kIdentity, 15, 0.999999), false},
        {"last row with an offset", with(kIdentity, 12, 1e-9), false},
        {"row scaled by 1.000005", with(kIdentity, 0, 1.000005), true},
        {"row scaled by 1.0001", with(kIdentity, 0, 1.0001), false},
        {"NaN translation", with(kIdentity, 3, std::nan("")), false},
        {"infinite translation", with(kIdentity, 7, INFINITY), false},
        {"mirror diag(1, 1, -1)", with(kIdentity, 10, -1), false},
        {"point reflection -I", rigid({-1, 0, 0}, {0, -1, 0}, {0, 0, -1}), false},
        {"x and y axes swapped", rigid({0, 1, 0}, {1, 0, 0}, {0, 0, 1}), false},
        {"skewed, unit rows and columns", rigid({0.8, 0.6, 0}, {0.6, 0.8, 0}, {0, 0, 1}), false},
        {"columns 3e-5 off orthogonal", with(kIdentity, 1, 3e-5), false},
        {"columns 1e-5 off orthogonal", with(kIdentity, 1, 1e-5), true},
    };
    return cases;
}

TEST_F(RtSettingsTest, EndEffectorFrameMatrixCheck) {
    for (const MatrixCase& c : matrixCases()) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the counts below belong to this call alone.
        sim_->clearRequests();
        rt_->setEndEffectorFrame(c.m, ec_);
        if (c.valid) {
            EXPECT_EQ(ec_.value(), 0);
            // An ASSERT, as the next line indexes the first request and must not run on an empty
            // list.
            ASSERT_EQ(onRt("coor").size(), 1u);
            EXPECT_EQ(onRt("coor")[0].payload[10].asDouble(), c.m[10]);
            // Compared entry for entry, so the frame is kept exactly as given: the one rounded to
            // 6 decimals is not turned into a more exact rotation.
            EXPECT_EQ(core().endEffectorFrame_, c.m);
        } else {
            // Refused before anything goes out: the count covers requests of every kind, not only
            // this setting's.
            EXPECT_EQ(ec_.value(), 260);
            EXPECT_EQ(sim_->requestCount(), 0u);
        }
    }
}

// Runs the same table through two other calls that take a frame. The requests are cleared between
// the two calls so that the second count does not include the first call's request.
TEST_F(RtSettingsTest, CartesianLimitCentreAndForceControlFrameShareTheMatrixCheck) {
    for (const MatrixCase& c : matrixCases()) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        rt_->setCartesianLimit({0.1, 0.2, 0.3}, c.m, ec_);
        EXPECT_EQ(ec_.value(), c.valid ? 0 : 260);
        EXPECT_EQ(onRt("cartesian_limit").size(), c.valid ? 1u : 0u);
        sim_->clearRequests();
        rt_->setFcCoor(c.m, FrameType::world, ec_);
        EXPECT_EQ(ec_.value(), c.valid ? 0 : 260);
        EXPECT_EQ(sim_->requestCount(), c.valid ? 1u : 0u);
    }
}

TEST_F(RtSettingsTest, CartesianLimitChecksLengthsBeforeTheCentre) {
    // Both arguments are bad here, a length of 0 and a last row ending in 2. The code 258 shows
    // that the lengths are judged first; 260 would mean the centre was.
    rt_->setCartesianLimit({0.1, 0.2, 0}, with(kIdentity, 15, 2), ec_);
    EXPECT_EQ(ec_.value(), 258);
    rt_->setCartesianLimit({0.1, std::nan(""), 0.3}, kIdentity, ec_);
    EXPECT_EQ(ec_.value(), 258);
    rt_->setCartesianLimit({0.1, 0.2, 0.3}, with(kIdentity, 15, 2), ec_);
    EXPECT_EQ(ec_.value(), 260);
    // None of the three refused calls reached the controller, so what is stored after the next
    // call can only come from that call.
    EXPECT_TRUE(onRt("cartesian_limit").empty());
    rt_->setCartesianLimit({0.1, 0.2, 0.3}, kIdentity, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(stored("cartesian_limit")["length"][2].asDouble(), 0.3);
    EXPECT_EQ(stored("cartesian_limit")["centre"].size(), 16u);
}

// Each refusal of a setting writes one error line: its own, where it keeps
// one, for what the setting's bounds or the transform check refuse; the
// common form, naming the call, the field and the code, for a value that is
// not finite, which no bound names.
TEST_F(RtSettingsTest, EachRefusalWritesOneLineOfItsFormWithTheCallAndTheField) {
    const double nan = std::nan("");
    // The call is kept as a function so that the loop can clear the requests and start capturing
    // the log before it runs.
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
        const char* line;  // after "uid: <uid> | "
    };
    // Where one argument breaks a rule, the line tells which check caught it. A frame holding a
    // NaN still gets the call's own line, since the transform check refuses it, while a NaN in a
    // list of factors, torques or lengths gets the common form with its index, counted from 0.
    const std::vector<Case> cases{
        {"stiffness 301",
         [&] {
             rt_->setCartesianImpedance({0, 0, 0, 301, 0, 0}, ec_);
         },
         258, "setCartesianImpedance [0, 0, 0, 301, 0, 0] exceed limit"},
        {"stiffness NaN",
         [&] {
             rt_->setCartesianImpedance({0, nan, 0, 0, 0, 0}, ec_);
         },
         258, "setCartesianImpedance refused, factor[1]: not finite (258,"},
        {"torque NaN",
         [&] {
             rt_->setCartesianImpedanceDesiredTorque({0, 0, 0, 0, 0, nan}, ec_);
         },
         258, "setCartesianImpedanceDesiredTorque refused, torque[5]: not finite (258,"},
        {"filter 0", [&] { rt_->setFilterFrequency(0, 10, 10, ec_); }, 258, "setFilterFrequency 0 10 10 exceed limit"},
        {"filter infinite", [&] { rt_->setFilterFrequency(10, INFINITY, 10, ec_); }, 258,
         "setFilterFrequency refused, cartesianFrequency: not finite (258,"},
        {"torque cut-off NaN", [&] { rt_->setTorqueFilterCutOffFrequency(nan, ec_); }, 258,
         "setTorqueFilterCutOffFrequency refused, frequency: not finite (258,"},
        {"length 0",
         [&] {
             rt_->setCartesianLimit({0.1, 0.2, 0}, kIdentity, ec_);
         },
         258, "setCartesianLimit invalid length [0.1, 0.2, 0]"},
        {"length NaN",
         [&] {
             // Two faults at once: a NaN at index 1 and a 0 at index 2. The expected line names
             // the NaN, so finiteness is checked before the bounds.
             rt_->setCartesianLimit({0.1, nan, 0}, kIdentity, ec_);
         },
         258, "setCartesianLimit refused, lengths[1]: not finite (258,"},
        {"centre no transform",
         [&] {
             rt_->setCartesianLimit({0.1, 0.2, 0.3}, with(kIdentity, 15, 2), ec_);
         },
         260, "setCartesianLimit invalid matrix ["},
        {"end effector no transform", [&] { rt_->setEndEffectorFrame(with(kIdentity, 0, nan), ec_); }, 260,
         "setEndEffectorFrame invalid frame ["},
        {"force control frame no transform", [&] { rt_->setFcCoor(with(kIdentity, 0, 2), FrameType::world, ec_); }, 260,
         "setFcCoor invalid frame ["},
        {"force control frame base", [&] { rt_->setFcCoor(kIdentity, FrameType::base, ec_); }, 259,
         "setFcCoor refused, type: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->clearRequests();
        // Made anew before each call, so the text read afterwards holds this case's lines only.
        const ErrorLines errors(internal::GlobalLogger::get_logger());
        c.call();
        EXPECT_EQ(ec_.value(), c.code);
        EXPECT_EQ(sim_->requestCount(), 0u);
        const std::string line = errors.text();
        // One line break means exactly one line: a refusal logged both by the setting and by a
        // shared check would count 2.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        // The separator is part of the search, so the expected text must start the message and not
        // merely occur inside it.
        EXPECT_NE(line.find(std::string(" | ") + c.line), std::string::npos) << line;
    }
}

// One load set against one payload reported by the robot. A null payload is left out of the
// robot's answer altogether, which differs from reporting 0.
struct LoadCase {
    const char* name;
    Json::Value payload;  // null: absent
    Load load;
    int expected;
};

TEST_F(RtSettingsTest, LoadAgainstTheRobotsPayload) {
    // The payload is an inclusive bound: 3.0 on 3.0 passes, 3.1 does not. Without a payload there
    // is no upper bound, so 50 passes, but a negative mass is refused all the same. Values that
    // are not finite give 259, not the code for a mass out of bounds.
    const std::vector<LoadCase> cases{
        {"equal to the payload", 3.0, Load(3.0, {0, 0, 0.1}, {0.01, 0.01, 0.01}), 0},
        {"above the payload", 3.0, Load(3.1, {}, {}), -10141},
        {"negative, no payload", Json::Value(), Load(-0.5, {}, {}), -10141},
        {"negative, payload 0", 0.0, Load(-0.5, {}, {}), -10141},
        {"any mass without payload", Json::Value(), Load(50.0, {}, {}), 0},
        {"not finite", 3.0, Load(std::nan(""), {}, {}), 259},
        {"centre not finite", 3.0, Load(1.0, {0, INFINITY, 0}, {}), 259},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value info(Json::objectValue);
        info["joint_num"] = 6;
        if (!c.payload.isNull()) info["payload"] = c.payload;
        // Scripted before the call, because setLoad reads the payload from this answer.
        sim_->scriptNext("sys.info", Reply::value(info));
        sim_->clearRequests();
        rt_->setLoad(c.load, ec_);
        EXPECT_EQ(ec_.value(), c.expected);
        // Counts the load requests only, as asking for the robot's information is a request too.
        EXPECT_EQ(onRt("load").size(), c.expected == 0 ? 1u : 0u);
    }
    // The two cases after the 50 kg one are refused, so its mass must still be the stored one.
    EXPECT_EQ(stored("load")["mass"].asDouble(), 50.0);
}

// Three answers, three outcomes: one that cannot be read becomes 257, a refusal passes its own
// code through unchanged, and robot information of the wrong shape only removes the payload bound.
// Each script serves one answer, so the -42 does not affect the last setLoad.
TEST_F(RtSettingsTest, UnreadableOrRefusedAnswersBecomeErrorCodes) {
    sim_->scriptNext("coor", Reply::value("ok"));
    rt_->setEndEffectorFrame(kIdentity, ec_);
    EXPECT_EQ(ec_.value(), 257);
    sim_->scriptNext("load", Reply::withCode(-42));
    rt_->setLoad(Load(1.0, {}, {}), ec_);
    EXPECT_EQ(ec_.value(), -42);
    sim_->scriptNext("sys.info", Reply::value(Json::Value(Json::arrayValue)));
    rt_->setLoad(Load(1.0, {}, {}), ec_);  // no payload to read: no bound
    EXPECT_EQ(ec_.value(), 0);
}

// Collaborative settings on each axis count.
template <class Robot>
class RtCobotSettingsTest : public RtFixture<Robot> {
protected:
    // The axis count comes from the robot type, so the array sizes and bounds in the typed test
    // follow it at compile time.
    static constexpr unsigned short N = Robot::kAxes;
    void SetUp() override {
        RtFixture<Robot>::SetUp();
        this->start(modelOf(N));
    }
    std::error_code ec_;
};

TYPED_TEST_SUITE(RtCobotSettingsTest, AxisCounts);

// The bounds of each axis count, written out from the controller's limits.
template <unsigned short N>
std::array<double, N> stiffnessBounds();
// The 6-axis list is this one with one 3000 fewer, and the 5-axis list then drops one 300 as well.
template <>
std::array<double, 7> stiffnessBounds<7>() {
    return {3000, 3000, 3000, 3000, 300, 300, 300};
}
template <>
std::array<double, 6> stiffnessBounds<6>() {
    return {3000, 3000, 3000, 300, 300, 300};
}
template <>
std::array<double, 5> stiffnessBounds<5>() {
    return {3000, 3000, 3000, 300, 300};
}
// Only declared, so that an axis count without a list of its own does not build instead of running
// with wrong bounds.
template <unsigned short N>
std::array<double, N> collisionBounds();
// Going to 6 axes drops the 60; going to 5 drops one of the 30s too. The entries are per joint, so
// lists must not be shortened from the end.
template <>
std::array<double, 7> collisionBounds<7>() {
    return {75, 75, 60, 45, 30, 30, 20};
}
template <>
std::array<double, 6> collisionBounds<6>() {
    return {75, 75, 45, 30, 30, 20};
}
template <>
std::array<double, 5> collisionBounds<5>() {
    return {75, 75, 45, 30, 20};
}

TYPED_TEST(RtCobotSettingsTest, PerJointBoundsAndTheSevenEntryArray) {
    constexpr unsigned short N = TestFixture::N;
    using Setter = void (RtMotionControlCobot<N>::*)(const std::array<double, N>&, std::error_code&);
    // Describes one per-joint setting, so that the same checks run on both through a pointer to
    // the member function.
    struct Setting {
        const char* key;
        Setter set;
        std::array<double, N> bounds;
        const char* call;
        const char* field;
        // The start of the line of its own that a finite value outside its
        // bounds writes, or null: the common form.
        const char* ownLine;
    };
    const std::vector<Setting> settings{
        {"joint_impedance", &RtMotionControlCobot<N>::setJointImpedance, stiffnessBounds<N>(), "setJointImpedance",
         "factor", "setJointImpedance ["},
        {"collision_behaviour", &RtMotionControlCobot<N>::setCollisionBehaviour, collisionBounds<N>(),
         "setCollisionBehaviour", "torqueThresholds", nullptr},
    };
    // Each refusal writes one error line: the setting's own for a finite
    // value outside its bounds, where it keeps one ("... exceed limit"), else
    // the common form naming the call, the joint and the code.
    auto& rt = *this->rt_;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.key);
        this->sim_->clearRequests();
        (rt.*s.set)(s.bounds, this->ec_);  // every bound itself is accepted
        EXPECT_EQ(this->ec_.value(), 0);
        const auto sent = this->onRt(s.key);
        ASSERT_EQ(sent.size(), 1u);
        // The array on the wire has 7 entries whatever the axis count. On 5 axes, entries 5 and 6
        // are null, not 0, so a joint the arm lacks is not given a value.
        ASSERT_EQ(sent[0].payload.size(), 7u);
        for (unsigned i = 0; i < 7; ++i) {
            if (i < N) {
                EXPECT_EQ(sent[0].payload[i].asDouble(), s.bounds[i]) << i;
            } else {
                EXPECT_TRUE(sent[0].payload[i].isNull()) << i;
            }
        }
        for (unsigned short j = 0; j < N; ++j) {
            // One step past each end, then the two kinds of value that are not finite. For a bound
            // of 75 these are 76, -0.1, NaN and infinity.
            for (double bad : std::vector<double>{s.bounds[j] + 1, -0.1, std::nan(""), INFINITY}) {
                // Starts from the accepted bounds each time, so joint j is the only fault and the
                // index in the log line must be j.
                auto values = s.bounds;
                values[j] = bad;
                const ErrorLines errors(internal::GlobalLogger::get_logger());
                (rt.*s.set)(values, this->ec_);
                EXPECT_EQ(this->ec_.value(), 258) << "joint " << j << " value " << bad;
                const std::string line = errors.text();
                EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
                // The setting's own line is expected only if it has one and the value is finite. A
                // NaN stiffness and any bad collision threshold take the common form below.
                if (s.ownLine != nullptr && std::isfinite(bad)) {
                    EXPECT_NE(line.find(std::string("| ") + s.ownLine), std::string::npos) << line;
                    // The line ends "] exceed limit", with the platform's line end.
                    EXPECT_TRUE(line.find("] exceed limit\n") != std::string::npos ||
                                line.find("] exceed limit\r\n") != std::string::npos)
                        << line;
                } else {
                    EXPECT_NE(line.find(fmt::format("| {} refused, {}[{}]: ", s.call, s.field, j)), std::string::npos)
                        << line;
                    EXPECT_NE(line.find(" (258,"), std::string::npos) << line;
                }
            }
        }
        // Still the single request of the accepted call: on 6 axes, 24 refused calls have added
        // none.
        EXPECT_EQ(this->onRt(s.key).size(), 1u);
    }
}

// The limits are 3000 and 300 for stiffness, 60 and 30 either way for torque, each for the first
// three entries and the last three, and above 0 up to 1000 for the frequencies.
TEST_F(RtSettingsTest, SharedBoundsOfTheCollaborativeSettings) {
    struct Case {
        const char* name;
        std::function<void()> call;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"stiffness bounds",
         [&] {
             rt_->setCartesianImpedance({3000, 3000, 3000, 300, 300, 300}, ec_);
         },
         true},
        {"stiffness rotation 301",
         [&] {
             rt_->setCartesianImpedance({0, 0, 0, 301, 0, 0}, ec_);
         },
         false},
        {"torque extremes",
         [&] {
             // The signs alternate so that both the lower and the upper end are tried within each
             // group of three.
             rt_->setCartesianImpedanceDesiredTorque({-60, 60, -60, 30, -30, 30}, ec_);
         },
         true},
        {"torque 30.5",
         [&] {
             rt_->setCartesianImpedanceDesiredTorque({0, 0, 0, 30.5, 0, 0}, ec_);
         },
         false},
        {"torque NaN",
         [&] {
             rt_->setCartesianImpedanceDesiredTorque({0, std::nan(""), 0, 0, 0, 0}, ec_);
         },
         false},
        {"filters 1000", [&] { rt_->setFilterFrequency(1000, 1000, 1000, ec_); }, true},
        {"filter 0", [&] { rt_->setFilterFrequency(0, 10, 10, ec_); }, false},
        {"filter 1000.5", [&] { rt_->setFilterFrequency(10, 10, 1000.5, ec_); }, false},
        {"filter infinite", [&] { rt_->setFilterFrequency(10, INFINITY, 10, ec_); }, false},
        {"torque cut-off 1000", [&] { rt_->setTorqueFilterCutOffFrequency(1000, ec_); }, true},
        {"torque cut-off 0", [&] { rt_->setTorqueFilterCutOffFrequency(0, ec_); }, false},
        {"torque cut-off NaN", [&] { rt_->setTorqueFilterCutOffFrequency(std::nan(""), ec_); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        c.call();
        EXPECT_EQ(ec_.value(), c.accepted ? 0 : 258);
        EXPECT_EQ(sim_->requestCount(), c.accepted ? 1u : 0u);
    }
    // The two refused cut-offs came after the accepted 1000, so a number must still be stored, and
    // as a bare value rather than in an array or object.
    EXPECT_TRUE(stored("torque_filter_cutoff_frequency").isDouble());
}

TEST_F(RtSettingsTest, ForceControlFrame) {
    struct Case {
        std::array<double, 16> m;
        FrameType type;
        int expected;
        // The number expected in the request for an accepted type, or -1 where the call is refused
        // and nothing may be sent.
        int wireType;
    };
    // With a base frame type and a last row ending in 1.0000001, both arguments are refusable; 260
    // shows that the matrix is checked before the type. The last two cases bracket the rotation
    // tolerance: 2e-5 is too much, 5e-6 is accepted.
    const std::vector<Case> cases{
        {kIdentity, FrameType::world, 0, 0},
        {kIdentity, FrameType::tool, 0, 2},
        {kIdentity, FrameType::path, 0, 3},
        {kIdentity, FrameType::base, 259, -1},
        {kIdentity, FrameType::flange, 259, -1},
        {with(kIdentity, 15, 1.0000001), FrameType::base, 260, -1},
        {with(kIdentity, 0, 1 + 2e-5), FrameType::world, 260, -1},
        {with(kIdentity, 0, 1 + 5e-6), FrameType::world, 0, 0},
    };
    for (const Case& c : cases) {
        sim_->clearRequests();
        rt_->setFcCoor(c.m, c.type, ec_);
        EXPECT_EQ(ec_.value(), c.expected);
        if (c.wireType < 0) {
            EXPECT_EQ(sim_->requestCount(), 0u);
            // The stored setting would still be that of an earlier accepted case, so it says
            // nothing about a refused one.
            continue;
        }
        EXPECT_EQ(stored("fc_coor")["type"].asInt(), c.wireType);
        // In the last case this is 1 + 5e-6: a matrix within the tolerance is sent as given, not
        // rounded to the identity.
        EXPECT_EQ(stored("fc_coor")["coor"][0].asDouble(), c.m[0]);
    }
}

}  // namespace
}  // namespace qorvex::testing
