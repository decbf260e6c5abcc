// What every force-control operation sends, the argument checks that keep a
// request from being sent, and how answers become error codes.

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "force_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using Fc = ForceControl_T<6>;
using Action = std::function<void(Fc&, std::error_code&)>;

// The double nearest to pi. It serves as the largest phase the overlays accept, and the expected
// bodies spell it out with the same digits.
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Shared by the force, torque and pose box conditions. Those take six values whatever the number
// of axes, so the 7-axis object in the last test is given it too.
const std::array<double, 6> kRange{-20, 20, -20, 20, -15, 15};

// Runs a table of calls, each of which must leave the error code at 0 and send exactly one request
// with the verb "c", one key and the given value. Calls without arguments send null or only a
// "cmd"; the others put their arguments under "param".
TEST_F(VelmoForceControlTest, EveryCommandSendsItsExactBody) {
    struct Case {
        const char* what;
        Action action;
        const char* key;
        const char* body;  // the value under the key
    };
    // The strings are compared after parsing, so spacing and member order do not matter, but the
    // kind of number does: see the comparison at the end of the loop.
    const Case cases[] = {
        {"init world", [](Fc& f, auto& ec) { f.fcInit(FrameType::world, ec); }, "eci.fc.init", R"({"frame":"world"})"},
        {"init base", [](Fc& f, auto& ec) { f.fcInit(FrameType::base, ec); }, "eci.fc.init", R"({"frame":"base"})"},
        {"init flange", [](Fc& f, auto& ec) { f.fcInit(FrameType::flange, ec); }, "eci.fc.init",
         R"({"frame":"flange"})"},
        {"init tool", [](Fc& f, auto& ec) { f.fcInit(FrameType::tool, ec); }, "eci.fc.init", R"({"frame":"tool"})"},
        {"init wobj", [](Fc& f, auto& ec) { f.fcInit(FrameType::wobj, ec); }, "eci.fc.init", R"({"frame":"wobj"})"},
        {"init path", [](Fc& f, auto& ec) { f.fcInit(FrameType::path, ec); }, "eci.fc.init", R"({"frame":"path"})"},
        {"init rail is world", [](Fc& f, auto& ec) { f.fcInit(FrameType::rail, ec); }, "eci.fc.init",
         R"({"frame":"world"})"},
        {"start", [](Fc& f, auto& ec) { f.fcStart(ec); }, "eci.fc.start", "null"},
        {"stop", [](Fc& f, auto& ec) { f.fcStop(ec); }, "eci.fc.stop", "null"},
        {"wait", [](Fc& f, auto& ec) { f.waitCondition(ec); }, "eci.fc.cond", R"({"cmd":"wait"})"},
        {"joint impedance", [](Fc& f, auto& ec) { f.setControlType(0, ec); }, "eci.fc.set",
         R"({"cmd":"control_type","param":{"type":"joint"}})"},
        {"Cartesian impedance", [](Fc& f, auto& ec) { f.setControlType(1, ec); }, "eci.fc.set",
         R"({"cmd":"control_type","param":{"type":"cart"}})"},
        {"load",
         [](Fc& f, auto& ec) {
             f.setLoad(Load(1.5, {0.01, 0.02, 0.03}, {0.125, 0.25, 0.5}), ec);
         },
         "eci.fc.set",
         R"({"cmd":"load","param":{"load":{"mass":1.5,"cog":[0.01,0.02,0.03],"inertia":[0.125,0.25,0.5]}}})"},
        {"null-space stiffness, beyond the controller's range, unclamped",
         [](Fc& f, auto& ec) { f.setCartesianNullspaceStiffness(7.5, ec); }, "eci.fc.set",
         R"({"cmd":"cart_ns_stiff","param":{"value":7.5}})"},
        {"Cartesian stiffness",
         [](Fc& f, auto& ec) {
             // Values that are whole numbers must still go out as reals, 1000.0 and not 1000, just
             // like the 50.5 beside them.
             f.setCartesianStiffness({1000, 1000, 500, 50, 50, 50.5}, ec);
         },
         "eci.fc.set", R"({"cmd":"cart_stiff","param":{"values":[1000.0,1000.0,500.0,50.0,50.0,50.5]}})"},
        {"desired force, beyond the controller's range, unclamped",
         [](Fc& f, auto& ec) {
             f.setCartesianDesiredForce({0, 0, -70, 0, 0, 12}, ec);
         },
         "eci.fc.set", R"({"cmd":"cart_force","param":{"values":[0.0,0.0,-70.0,0.0,0.0,12.0]}})"},
        {"joint stiffness",
         [](Fc& f, auto& ec) {
             f.setJointStiffness({1, 2, 3, 4, 5, 6}, ec);
         },
         "eci.fc.set", R"({"cmd":"joint_stiff","param":{"values":[1.0,2.0,3.0,4.0,5.0,6.0]}})"},
        {"joint torque",
         [](Fc& f, auto& ec) {
             // Signs and order are kept as given, and like the desired force above these values
             // are not held to a range here.
             f.setJointDesiredTorque({-30, 30, 0.5, 0, 0, -1}, ec);
         },
         "eci.fc.set", R"({"cmd":"joint_trq","param":{"values":[-30.0,30.0,0.5,0.0,0.0,-1.0]}})"},
        {"sine overlay, axis as an integer", [](Fc& f, auto& ec) { f.setSineOverlay(2, 1e6, 5e3, kPi, 10, ec); },
         "eci.fc.set", R"({"cmd":"sine_overlay","param":{"values":[2,1000000.0,5000.0,3.141592653589793,10.0]}})"},
        {"Lissajous overlay, plane as an integer",
         [](Fc& f, auto& ec) { f.setLissajousOverlay(1, 20, 5, 0.5, 0.25, kPi, ec); }, "eci.fc.set",
         R"({"cmd":"lissajous_overlay","param":{"values":[1,20.0,5.0,0.5,0.25,3.141592653589793]}})"},
        {"start overlay", [](Fc& f, auto& ec) { f.startOverlay(ec); }, "eci.fc.overlay", R"({"cmd":"start"})"},
        {"restart overlay", [](Fc& f, auto& ec) { f.restartOverlay(ec); }, "eci.fc.overlay", R"({"cmd":"restart"})"},
        {"pause overlay", [](Fc& f, auto& ec) { f.pauseOverlay(ec); }, "eci.fc.overlay", R"({"cmd":"pause"})"},
        {"stop overlay", [](Fc& f, auto& ec) { f.stopOverlay(ec); }, "eci.fc.overlay", R"({"cmd":"stop"})"},
        {"force condition", [](Fc& f, auto& ec) { f.setForceCondition(kRange, true, 10, ec); }, "eci.fc.set",
         R"({"cmd":"force_cond","param":{"values":[-20.0,20.0,-20.0,20.0,-15.0,15.0],"inside":true,"timeout":10.0}})"},
        {"torque condition",
         [](Fc& f, auto& ec) {
             f.setTorqueCondition({-1, 1, -2, 2, -3, 3}, false, 600, ec);
         },
         "eci.fc.set",
         R"({"cmd":"torque_cond","param":{"values":[-1.0,1.0,-2.0,2.0,-3.0,3.0],"inside":false,"timeout":600.0}})"},
        {"pose box in millimetres, its frame unscaled",
         [](Fc& f, auto& ec) {
             // The box limits are scaled by 1000, so 0.1 goes out as 100.0 and -0.05 as -50.0,
             // while the frame's translation keeps its unit and 0.5 stays 0.5. Scaling both, or
             // neither, would fail here.
             f.setPoseBoxCondition(Frame({0.5, -0.25, 0.125}, {0.1, 0.2, 0.3}), {0.1, 0.2, -0.05, 0.05, 0, 0.3}, true,
                                   1, ec);
         },
         "eci.fc.set",
         R"({"cmd":"posbox_cond","param":{"values":[100.0,200.0,-50.0,50.0,0.0,300.0],)"
         R"("frame":{"trans":[0.5,-0.25,0.125],"rot":[0.1,0.2,0.3]},"inside":true,"timeout":1.0}})"},
        {"monitor on", [](Fc& f, auto& ec) { f.fcMonitor(true, ec); }, "eci.fc.monitor",
         R"({"cmd":"monitor","param":{"enable":true}})"},
        {"monitor off", [](Fc& f, auto& ec) { f.fcMonitor(false, ec); }, "eci.fc.monitor",
         R"({"cmd":"monitor","param":{"enable":false}})"},
        {"Cartesian speed limit",
         [](Fc& f, auto& ec) {
             // DBL_MAX is the largest value that still counts as finite, so it must be accepted
             // and must survive the trip through text without losing a digit.
             f.setCartesianMaxVel({0.5, 0.5, 0.25, 1, 1, DBL_MAX}, ec);
         },
         "eci.fc.monitor",
         R"({"cmd":"cart_vel_max","param":{"values":[0.5,0.5,0.25,1.0,1.0,1.7976931348623157e308]}})"},
        {"joint speed limit",
         [](Fc& f, auto& ec) {
             // Zero is the lower end of the permitted limits and is sent like any other value.
             f.setJointMaxVel({0, 0, 0, 0, 0, 0}, ec);
         },
         "eci.fc.monitor", R"({"cmd":"joint_vel_max","param":{"values":[0.0,0.0,0.0,0.0,0.0,0.0]}})"},
        {"joint momentum limit",
         [](Fc& f, auto& ec) {
             f.setJointMaxMomentum({1, 2, 3, 4, 5, 6}, ec);
         },
         "eci.fc.monitor", R"({"cmd":"joint_momentum_max","param":{"values":[1.0,2.0,3.0,4.0,5.0,6.0]}})"},
        {"joint energy limit",
         [](Fc& f, auto& ec) {
             f.setJointMaxEnergy({6, 5, 4, 3, 2, 1}, ec);
         },
         "eci.fc.monitor", R"({"cmd":"joint_energy_max","param":{"values":[6.0,5.0,4.0,3.0,2.0,1.0]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken anew for each case, so the check below sees only what this one call
        // sent.
        const std::size_t before = sim_->requestCount();
        ec_ = internal::makeError(999);  // every command clears what it was given
        c.action(*fc_, ec_);
        EXPECT_EQ(ec_.value(), 0) << ec_.message();
        // An ASSERT, since without a new request lastRequest() would show that of an earlier case
        // and the checks below would compare the wrong message. A failure here also ends the
        // remaining cases.
        ASSERT_EQ(sim_->requestCount(), before + 1);
        const tandu::sim::Request sent = lastRequest();
        EXPECT_EQ(sent.verb, "c");
        EXPECT_EQ(sent.keys, std::vector<std::string>{c.key});
        // jsoncpp compares the type along with the value: the overlay's axis 2 must arrive as an
        // integer and its frequency 5000.0 as a real, or the payloads differ.
        EXPECT_EQ(sent.payload, parse(c.body)) << sent.raw;
    }
}

// Two requests are expected although the body hands out one object: the other was already made for
// fc_ before the body began. Each carries the integer 0.
TEST_F(VelmoForceControlTest, EachHandOutAsksForCallbacksAndOutlivesTheRobot) {
    auto second = robot_->forceControl();
    const auto asked = sim_->requests("eci.fc.set_callback");
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& request : asked) {
        EXPECT_EQ(request.verb, "c");
        EXPECT_EQ(request.payload, Json::Value(0));
    }
    EXPECT_EQ(controller().values().callbackRequests, 2u);

    // The handed-out object must keep what it needs to reach the controller after robot_ has let
    // go of the robot. That the command really arrived is checked on the controller's side, not
    // only by the error code.
    robot_.reset();
    second.fcStart(ec_);
    EXPECT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_TRUE(controller().values().started);
}

// The robot's time-out is changed before the hand-out, and the new object must carry the 700 ms.
// Nothing is said here about objects handed out before such a change.
TEST_F(VelmoForceControlTest, HandedOutObjectWaitsForRepliesAsLongAsItsRobot) {
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(700); });
    auto handed = robot_->forceControl();
    EXPECT_EQ(ForceControlProbe::timeouts(handed).request, std::chrono::milliseconds(700));
}

// Checks the effect of the commands on the simulated controller rather than their text. A setting
// is found under the name of its "cmd" and holds the "param" object, hence the path cart_stiff,
// values, 5 for the sixth stiffness.
TEST_F(VelmoForceControlTest, ControllerStateFollowsTheCommands) {
    fc_->fcInit(FrameType::tool, ec_);
    fc_->setCartesianStiffness({1, 2, 3, 4, 5, 6}, ec_);
    fc_->fcStart(ec_);
    fc_->startOverlay(ec_);
    fc_->pauseOverlay(ec_);
    fc_->setJointMaxVel({1, 1, 1, 1, 1, 1}, ec_);
    fc_->fcMonitor(true, ec_);
    // A copy of the controller's values at this moment; later commands do not show in it, so it is
    // read again after fcStop.
    auto v = controller().values();
    EXPECT_TRUE(v.initialised);
    EXPECT_TRUE(v.started);
    EXPECT_EQ(v.frame, "tool");
    EXPECT_EQ(v.settings["cart_stiff"]["values"][5].asDouble(), 6.0);
    EXPECT_EQ(v.overlay, "paused");
    EXPECT_TRUE(v.monitoring);
    EXPECT_EQ(v.limits["joint_vel_max"]["values"].size(), 6u);

    // Stopping force control ends the overlay as well: it goes from paused to stopped without a
    // stopOverlay call.
    fc_->fcStop(ec_);
    v = controller().values();
    EXPECT_FALSE(v.started);
    EXPECT_EQ(v.overlay, "stopped");
}

// An operation whose arguments are refused.
struct Refusal {
    const char* what;
    const char* method;  // the method called, which its error line names
    Action action;
    // Searched for as a part of the log, so it may end anywhere in the line. Left out or null,
    // only the method's name is checked.
    const char* logged = nullptr;  // its error line without the prefix, where checked
};

class RefusalTest : public VelmoForceControlTest {
protected:
    // Each refusal reports `code`, sends nothing, leaves the wait as it was
    // and writes its error line.
    void expectRefused(const std::vector<Refusal>& refusals, int code) {
        // The refused calls include conditions with a time-out, which would set the length of the
        // next wait if accepted. One reading before the first call and one after the last cover
        // the whole table.
        const auto waitBefore = ForceControlProbe::nextWait(*fc_);
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            const std::size_t before = sim_->requestCount();
            // Cleared so that the code left by the previous refusal cannot pass for this one's.
            ec_.clear();
            r.action(*fc_, ec_);
            EXPECT_EQ(ec_.value(), code);
            EXPECT_EQ(sim_->requestCount(), before);
        }
        EXPECT_EQ(ForceControlProbe::nextWait(*fc_), waitBefore);
        // Read once, after all the calls. The search below runs over the whole text and does not
        // check the order of the lines. Any refusal line of a method satisfies the check on its
        // name; where several cases call the same method, it is `logged` that ties a line to one
        // of them.
        const std::string written = log();
        for (const Refusal& r : refusals) {
            EXPECT_NE(written.find(std::string("| ") + r.method + " refused, "), std::string::npos) << r.method;
            if (r.logged != nullptr) {
                EXPECT_NE(written.find(std::string("| ") + r.logged), std::string::npos) << r.logged;
            }
        }
    }
};

// Most values lie just past a limit: 3.1416 is above pi by less than 0.00001, and 20.01, 5.01 and
// 0.99 miss theirs by 0.01. In the arrays a single element is bad, and the error line must name
// its index.
TEST_F(RefusalTest, ArgumentsOutOfRangeAreRefusedWith258AndNothingSent) {
    expectRefused(
        {
            {"control type 2", "setControlType", [](Fc& f, auto& ec) { f.setControlType(2, ec); },
             "setControlType refused, type: 2 is neither 0 (joint) nor 1 (Cartesian) (258,"},
            {"control type -1", "setControlType", [](Fc& f, auto& ec) { f.setControlType(-1, ec); },
             "setControlType refused, type: -1 is neither"},
            {"sine axis 3", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(3, 1, 1, 1, 1, ec); },
             "setSineOverlay refused, line_dir: 3 is not 0, 1 or 2"},
            {"sine axis -1", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(-1, 1, 1, 1, 1, ec); },
             "setSineOverlay refused, line_dir: -1 is not 0, 1 or 2"},
            {"sine phase above pi", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, 3.1416, 1, ec); },
             "setSineOverlay refused, phase: 3.1416 outside [0, 3.14159"},
            {"sine phase negative", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, -0.01, 1, ec); },
             nullptr},
            {"sine bias above 10", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, 1, 10.5, ec); },
             nullptr},
            {"sine bias negative", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, 1, -0.1, ec); },
             nullptr},
            {"Lissajous plane 3", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(3, 1, 1, 1, 1, 1, ec); },
             "setLissajousOverlay refused, plane: 3 is not 0, 1 or 2"},
            {"Lissajous plane -1", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(-1, 1, 1, 1, 1, 1, ec); }, nullptr},
            {"Lissajous first amplitude", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 20.01, 1, 1, 1, 1, ec); },
             "setLissajousOverlay refused, amplify_one: 20.01 outside [0, 20] Nm"},
            {"Lissajous second amplitude", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, 1, -0.01, 1, 1, ec); }, nullptr},
            {"Lissajous first frequency", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, 5.01, 1, 1, 1, ec); }, nullptr},
            {"Lissajous second frequency", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, 1, 1, 5.01, 1, ec); }, nullptr},
            {"Lissajous phase", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, 1, 1, 1, 3.1416, ec); }, nullptr},
            {"force condition 0.5 s", "setForceCondition",
             [](Fc& f, auto& ec) { f.setForceCondition(kRange, true, 0.5, ec); },
             "setForceCondition refused, timeout: 0.5 outside [1, 600] s"},
            {"force condition 600.5 s", "setForceCondition",
             [](Fc& f, auto& ec) { f.setForceCondition(kRange, true, 600.5, ec); }, nullptr},
            {"torque condition 0.99 s", "setTorqueCondition",
             [](Fc& f, auto& ec) { f.setTorqueCondition(kRange, false, 0.99, ec); },
             "setTorqueCondition refused, timeout: 0.99 outside [1, 600] s"},
            {"pose box 601 s", "setPoseBoxCondition",
             [](Fc& f, auto& ec) { f.setPoseBoxCondition(Frame(), kRange, true, 601, ec); },
             "setPoseBoxCondition refused, timeout: 601 outside [1, 600] s"},
            {"Cartesian speed below 0", "setCartesianMaxVel",
             [](Fc& f, auto& ec) {
                 // Only the last element is bad, so the check has to run through the whole array
                 // to find it and report values[5].
                 f.setCartesianMaxVel({1, 1, 1, 1, 1, -0.001}, ec);
             },
             "setCartesianMaxVel refused, values[5]: -0.001 is not a finite number from 0 up"},
            {"Cartesian speed infinite", "setCartesianMaxVel",
             [](Fc& f, auto& ec) {
                 // For the speed, momentum and energy limits, infinity counts as out of range and
                 // gives 258. In the stiffness, force and load arguments it gives 259 instead, as
                 // the test of non-finite values shows.
                 f.setCartesianMaxVel({kInf, 1, 1, 1, 1, 1}, ec);
             },
             "setCartesianMaxVel refused, values[0]: inf is not"},
            {"joint speed below 0", "setJointMaxVel",
             [](Fc& f, auto& ec) {
                 f.setJointMaxVel({0, 0, -0.001, 0, 0, 0}, ec);
             },
             "setJointMaxVel refused, values[2]: -0.001 is not"},
            {"joint speed infinite", "setJointMaxVel",
             [](Fc& f, auto& ec) {
                 f.setJointMaxVel({0, 0, 0, 0, 0, kInf}, ec);
             },
             nullptr},
            {"joint momentum minus infinity", "setJointMaxMomentum",
             [](Fc& f, auto& ec) {
                 // Minus infinity breaks both parts of the rule, being neither finite nor from 0
                 // up; the code is still 258.
                 f.setJointMaxMomentum({-kInf, 0, 0, 0, 0, 0}, ec);
             },
             nullptr},
            // The limits are finite numbers from 0 up: NaN lies outside them
            // as infinity does, and gets the same code.
            {"Cartesian speed NaN", "setCartesianMaxVel",
             [](Fc& f, auto& ec) {
                 f.setCartesianMaxVel({kNaN, 0, 0, 0, 0, 0}, ec);
             },
             "setCartesianMaxVel refused, values[0]: nan is not"},
            {"joint speed NaN", "setJointMaxVel",
             [](Fc& f, auto& ec) {
                 f.setJointMaxVel({0, 0, 0, 0, 0, kNaN}, ec);
             }},
            {"joint momentum NaN", "setJointMaxMomentum",
             [](Fc& f, auto& ec) {
                 f.setJointMaxMomentum({0, kNaN, 0, 0, 0, 0}, ec);
             }},
            {"joint energy NaN", "setJointMaxEnergy",
             [](Fc& f, auto& ec) {
                 f.setJointMaxEnergy({0, 0, kNaN, 0, 0, 0}, ec);
             }},
            {"joint energy below 0", "setJointMaxEnergy",
             [](Fc& f, auto& ec) {
                 // Here the value is finite and only its sign is wrong, and the line must give it
                 // as -1 at index 4.
                 f.setJointMaxEnergy({0, 0, 0, 0, -1, 0}, ec);
             },
             "setJointMaxEnergy refused, values[4]: -1 is not"},
        },
        258);
}

// The other side of the range refusals: values exactly on a limit go through, among them phases of
// 0 and pi, a bias of 10, amplitudes of 20, frequencies of 5 and time-outs of 1 and 600 s. A check
// written with >= in place of > would fail here.
TEST_F(VelmoForceControlTest, BoundsAreInclusive) {
    const Action accepted[] = {
        [](Fc& f, auto& ec) { f.setSineOverlay(0, 0, 0, 0, 0, ec); },
        [](Fc& f, auto& ec) { f.setSineOverlay(2, -5, -5, kPi, 10, ec); },  // amplitude and frequency unchecked
        [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 0, 0, 0, 0, 0, ec); },
        [](Fc& f, auto& ec) { f.setLissajousOverlay(2, 20, 5, 20, 5, kPi, ec); },
        [](Fc& f, auto& ec) { f.setForceCondition(kRange, true, 1, ec); },
        [](Fc& f, auto& ec) { f.setTorqueCondition(kRange, true, 600, ec); },
        [](Fc& f, auto& ec) {
            // There is no upper limit short of infinity, so the largest finite double passes.
            f.setJointMaxMomentum({DBL_MAX, 0, 0, 0, 0, DBL_MAX}, ec);
        },
        [](Fc& f, auto& ec) {
            f.setCartesianMaxVel({0, 0, 0, 0, 0, 0}, ec);
        },
    };
    for (const Action& action : accepted) {
        const std::size_t before = sim_->requestCount();
        action(*fc_, ec_);
        EXPECT_EQ(ec_.value(), 0) << ec_.message();
        // An error code of 0 alone would not show that the call was carried out; the request must
        // also have been sent.
        EXPECT_EQ(sim_->requestCount(), before + 1);
    }
}

// Code 259 stands for values that are not finite and for frames outside the enum. For a ranged
// argument finiteness is decided before the range: an infinite phase is also above pi, yet gives
// 259, while 3.1416 gives 258.
TEST_F(RefusalTest, NonFiniteValuesAreRefusedWith259AndNothingSent) {
    // One NaN in the translation spoils the whole frame. The lambda below holds this object by
    // reference, which works because expectRefused makes its calls before it returns.
    const Frame badFrame({0, kNaN, 0}, {0, 0, 0});
    expectRefused(
        {
            {"Cartesian stiffness", "setCartesianStiffness",
             [](Fc& f, auto& ec) {
                 f.setCartesianStiffness({1, 1, kNaN, 1, 1, 1}, ec);
             }},
            {"Cartesian stiffness infinite", "setCartesianStiffness",
             [](Fc& f, auto& ec) {
                 f.setCartesianStiffness({1, 1, 1, 1, 1, kInf}, ec);
             }},
            {"null-space stiffness", "setCartesianNullspaceStiffness",
             [](Fc& f, auto& ec) { f.setCartesianNullspaceStiffness(kNaN, ec); }},
            {"null-space stiffness infinite", "setCartesianNullspaceStiffness",
             [](Fc& f, auto& ec) { f.setCartesianNullspaceStiffness(-kInf, ec); }},
            {"desired force", "setCartesianDesiredForce",
             [](Fc& f, auto& ec) {
                 f.setCartesianDesiredForce({0, 0, kInf, 0, 0, 0}, ec);
             }},
            {"joint stiffness", "setJointStiffness",
             [](Fc& f, auto& ec) {
                 f.setJointStiffness({kNaN, 1, 1, 1, 1, 1}, ec);
             },
             "setJointStiffness refused, values[0]: not finite (259,"},
            {"joint torque", "setJointDesiredTorque",
             [](Fc& f, auto& ec) {
                 f.setJointDesiredTorque({0, 0, 0, 0, 0, -kInf}, ec);
             }},
            {"load mass", "setLoad",
             [](Fc& f, auto& ec) {
                 f.setLoad(Load(kNaN, {0, 0, 0}, {0, 0, 0}), ec);
             }},
            {"load centre", "setLoad",
             [](Fc& f, auto& ec) {
                 // The log names the member that is at fault, load.cog, but gives no index within
                 // it, unlike the joint stiffness line with its values[0].
                 f.setLoad(Load(1, {0, kInf, 0}, {0, 0, 0}), ec);
             },
             "setLoad refused, load.cog: not finite (259,"},
            {"load inertia", "setLoad",
             [](Fc& f, auto& ec) {
                 f.setLoad(Load(1, {0, 0, 0}, {0, 0, kNaN}), ec);
             }},
            {"sine amplitude", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, kInf, 1, 1, 1, ec); }},
            // A ranged argument that is not finite: NaN and infinity alike.
            {"sine phase", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, kNaN, 1, ec); }},
            {"sine phase infinite", "setSineOverlay", [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, kInf, 1, ec); },
             "setSineOverlay refused, phase: not finite (259,"},
            {"sine bias minus infinity", "setSineOverlay",
             [](Fc& f, auto& ec) { f.setSineOverlay(0, 1, 1, 1, -kInf, ec); }},
            {"Lissajous amplitude infinite", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, kInf, 1, 1, 1, 1, ec); }},
            {"Lissajous phase NaN", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, 1, 1, 1, kNaN, ec); }},
            {"condition without end", "setForceCondition",
             [](Fc& f, auto& ec) { f.setForceCondition(kRange, true, kInf, ec); }},
            {"Lissajous frequency", "setLissajousOverlay",
             [](Fc& f, auto& ec) { f.setLissajousOverlay(0, 1, kNaN, 1, 1, 1, ec); }},
            {"force range", "setForceCondition",
             [](Fc& f, auto& ec) {
                 // A NaN bound compares false with everything, so a test of lower against upper
                 // could not be relied on to catch it; finiteness has to be checked by itself.
                 f.setForceCondition({0, kNaN, 0, 0, 0, 0}, true, 10, ec);
             }},
            {"torque time-out", "setTorqueCondition",
             [](Fc& f, auto& ec) { f.setTorqueCondition(kRange, true, kNaN, ec); }},
            {"pose box", "setPoseBoxCondition",
             [](Fc& f, auto& ec) {
                 f.setPoseBoxCondition(Frame(), {0, 0, 0, kInf, 0, 0}, true, 10, ec);
             }},
            {"pose box frame", "setPoseBoxCondition",
             [&badFrame](Fc& f, auto& ec) { f.setPoseBoxCondition(badFrame, kRange, true, 10, ec); }},
            // Frames the enum does not name.
            {"init frame -3", "fcInit", [](Fc& f, auto& ec) { f.fcInit(static_cast<FrameType>(-3), ec); }},
            {"init frame 7", "fcInit", [](Fc& f, auto& ec) { f.fcInit(static_cast<FrameType>(7), ec); }},
            {"end torque frame 12", "getEndTorque",
             [](Fc& f, auto& ec) {
                 // The arrays are there because the call needs somewhere to put its results. The
                 // unknown frame must stop it before a request goes out, so their contents are not
                 // looked at.
                 std::array<double, 6> joint{}, external{};
                 std::array<double, 3> torque{}, force{};
                 f.getEndTorque(static_cast<FrameType>(12), joint, external, torque, force, ec);
             }},
        },
        259);
}

// Pairs each kind of answer with the error code it must become, and repeats the whole table for
// three operations, so that they share one reading of the answers.
TEST_F(VelmoForceControlTest, AnswersBecomeErrorCodes) {
    // Has the "error" member, but with text where a number is needed, which gives -260.
    Json::Value errorText(Json::objectValue);
    errorText["error"] = "refused";
    Json::Value other(Json::objectValue);
    // A negative number under another name is no error: only the "error" member is looked at, so
    // this answer counts as success.
    other["result"] = -5;
    struct Case {
        const char* what;
        Reply reply;
        int expected;
    };
    // A bare integer is the code itself, an object is judged by its "error" member, and text, null
    // or a real means success: 2.5 gives 0, not 2. The value 1 << 40 does not fit in 32 bits; cut
    // down to its low 32 bits it would be 0 and pass for success, so it must give -260. A reply
    // without the key and no reply at all have codes of their own, 257 and 263.
    const Case cases[] = {
        {"integer 0", Reply::withCode(0), 0},
        {"negative code", Reply::withCode(-5), -5},
        {"positive code", Reply::withCode(7), 7},
        {"error member", Reply::error(-5), -5},
        {"error member with data", Reply::error(-6, Json::Value("text")), -6},
        {"text", Reply::value(Json::Value("done")), 0},
        {"null", Reply::value(Json::Value()), 0},
        {"object without error", Reply::value(other), 0},
        {"real", Reply::value(Json::Value(2.5)), 0},
        {"error that is no number", Reply::value(errorText), -260},
        {"code beyond 32 bits", Reply::value(Json::Value(Json::Int64(1) << 40)), -260},
        {"answer without the key", Reply::missingKey(), 257},
        {"no answer", Reply::never(), 263},
    };
    struct Operation {
        const char* key;
        Action action;
    };
    // A command without arguments, one with arguments and the wait.
    const Operation operations[] = {
        {"eci.fc.start", [](Fc& f, auto& ec) { f.fcStart(ec); }},
        {"eci.fc.set",
         [](Fc& f, auto& ec) {
             f.setCartesianStiffness({1, 1, 1, 1, 1, 1}, ec);
         }},
        {"eci.fc.cond", [](Fc& f, auto& ec) { f.waitCondition(ec); }},
    };
    // A reference, so that writing to it changes the limits fc_ works with. `patient` is a copy of
    // the original limits, from which they are restored before each case.
    auto& timeouts = ForceControlProbe::timeouts(*fc_);
    const auto patient = timeouts;
    for (const Operation& operation : operations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(operation.key) + ": " + c.what);
            // Only the unanswered request meets its time-out, a short one.
            timeouts = patient;
            // Both limits are shortened, so the case holds whichever of the two an operation waits
            // by. The answered cases keep the long limits and do not fail on a slow machine.
            if (c.expected == 263) {
                timeouts.request = std::chrono::milliseconds(300);
                timeouts.waitLimit = std::chrono::milliseconds(400);
            }
            sim_->script(operation.key, c.reply);
            // ec_ still holds the code of the case before: after -6 from "error member with data",
            // the case "text" must bring it back to 0.
            operation.action(*fc_, ec_);
            EXPECT_EQ(ec_.value(), c.expected) << ec_.message();
        }
        // Takes the scripted answer away again before the next operation.
        sim_->clearScript(operation.key);
    }
}

// The controller itself answers with an error here. The request is sent, unlike in the refusal
// tests, but its content must not take effect.
TEST_F(VelmoForceControlTest, ScriptedRefusalsLeaveTheControllerAsItWas) {
    // The refusals are entered under "init" for eci.fc.init but under the "cmd" name for a
    // setting, so one setting can be refused while others under the same key are accepted.
    controller().change([](auto& v) {
        v.refusals["init"] = -3;
        v.refusals["cart_stiff"] = -4;
    });
    fc_->fcInit(FrameType::flange, ec_);
    EXPECT_EQ(ec_.value(), -3);
    fc_->setCartesianStiffness({1, 1, 1, 1, 1, 1}, ec_);
    EXPECT_EQ(ec_.value(), -4);
    // Goes out under the same key as the refused stiffness, eci.fc.set, and must succeed, which
    // also shows that the -4 does not linger in ec_.
    fc_->setCartesianDesiredForce({1, 1, 1, 1, 1, 1}, ec_);
    EXPECT_EQ(ec_.value(), 0);
    const auto v = controller().values();
    EXPECT_FALSE(v.initialised);
    EXPECT_FALSE(v.settings.isMember("cart_stiff"));
    EXPECT_TRUE(v.settings.isMember("cart_force"));
    // A request the controller turned down gets the usual line with its arguments and the code,
    // not the "refused" line of an argument check.
    EXPECT_NE(log().find("| fcInit flange (-3,"), std::string::npos);
}

// Each line shows the arguments as the call understood them, followed by the code in brackets: the
// frame rail appears as world, as it does in the request. fcMonitor and startOverlay show only
// their name.
TEST_F(VelmoForceControlTest, InfoLinesShowArgumentsAndOutcome) {
    fc_->fcInit(FrameType::rail, ec_);
    fc_->setControlType(1, ec_);
    fc_->setLoad(Load(2, {0, 0, 0.1}, {0, 0, 0}), ec_);
    fc_->setSineOverlay(1, 2.5, 0.5, 1, 3, ec_);
    // The 2.2 s are rounded up to 3 units of 10 ms, so the bound in the log is 30 ms plus the
    // margin.
    fc_->setForceCondition(kRange, true, 2.2, ec_);
    // Ten seconds would make 10 units, 100 ms, but the line below still expects bound(3): a longer
    // condition does not replace the shorter bound already set.
    fc_->setPoseBoxCondition(Frame({1, 2, 3}, {0, 0, 0}), {0, 1, 0, 1, 0, 1}, false, 10, ec_);
    fc_->fcMonitor(true, ec_);
    fc_->startOverlay(ec_);
    fc_->waitCondition(ec_);
    const std::string written = log();
    // Whole units of 10 ms and the margin, in nanoseconds: the force
    // condition's, the shorter.
    const auto bound = [](int units) {
        // For 3 units this is 30,000,000 ns plus kStallDeadline, written without a separator just
        // as the log line has it.
        return std::to_string(std::chrono::nanoseconds(units * std::chrono::milliseconds(10) + kStallDeadline).count());
    };
    // The names in the log are not always those of the methods: setLoad writes setFcLoad. The pose
    // box line is checked in two pieces, which leaves out how the frame is printed. The wait
    // writes one line when it begins and one when it ends.
    const std::string expected[] = {
        "| fcInit world (0,",
        "| setControlType 1 (0,",
        "| setFcLoad m:2, cog:[0, 0, 0.1] (0,",
        "| setSineOverlay 1, 2.5Nm, 0.5Hz, 1rad, 3Nm (0,",
        "| setForceCondition range:[-20, 20, -20, 20, -15, 15], inside:true, timeout:2.2|" + bound(3) + "ns (0,",
        "| setPoseBoxCondition frame:",
        "box:[0, 1, 0, 1, 0, 1], inside:false, timeout:10|" + bound(3) + "ns (0,",
        "| fcMonitor (0,",
        "| startOverlay (0,",
        "| Execute waitCondition",
        "| waitCondition finish (0,",
    };
    // Each line is looked for by itself, so their order in the log is not checked.
    for (const std::string& line : expected) EXPECT_NE(written.find(line), std::string::npos) << line;
}

// A moved-from object may still be called: it must answer 256, the same code as an object without
// a channel, rather than crash. The methods tried cover plain commands, settings, the wait and a
// call with results.
TEST_F(VelmoForceControlTest, MovedFromObjectReports256AndSendsNothing) {
    Fc moved = std::move(*fc_);
    const std::size_t before = sim_->requestCount();
    fc_->fcStart(ec_);
    EXPECT_EQ(ec_.value(), 256);
    fc_->setCartesianStiffness({1, 1, 1, 1, 1, 1}, ec_);
    EXPECT_EQ(ec_.value(), 256);
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), 256);
    // Each array serves as two result arguments at once, which does no harm as the call must end
    // before anything is fetched.
    std::array<double, 6> joints{};
    std::array<double, 3> cart{};
    fc_->getEndTorque(FrameType::world, joints, joints, cart, cart, ec_);
    EXPECT_EQ(ec_.value(), 256);
    EXPECT_EQ(sim_->requestCount(), before);

    // The channel went along with the move, so the new owner works at once.
    moved.fcStart(ec_);
    EXPECT_EQ(ec_.value(), 0);
    *fc_ = std::move(moved);
    // Move assignment makes an emptied object usable again.
    fc_->fcStop(ec_);
    EXPECT_EQ(ec_.value(), 0);
}

// Three ways to be without a connection, namely a service that never connected, a robot that never
// connected and a null pointer, all give 256. The objects have different numbers of axes, so more
// than the 6-axis form is put to use.
TEST_F(RobotClassTest, WithoutAConnectionEveryOperationReportsTheChannel) {
    // A channel that never connected has no robot logger either.
    ForceControl_T<7> bare(std::make_shared<XService>());
    VelmoRobot unconnected;
    auto fromRobot = unconnected.forceControl();
    ForceControl_T<5> withoutChannel(nullptr);
    std::error_code ec;
    bare.fcInit(FrameType::world, ec);
    EXPECT_EQ(ec.value(), 256);
    // The arguments are valid, so the missing channel decides; compare the control type below.
    bare.setForceCondition(kRange, true, 10, ec);
    EXPECT_EQ(ec.value(), 256);
    // Type 5 is neither 0 nor 1, and the argument check comes first, so the code is 258 although
    // there is no channel either.
    bare.setControlType(5, ec);  // refused before the channel is needed
    EXPECT_EQ(ec.value(), 258);
    fromRobot.fcStart(ec);
    EXPECT_EQ(ec.value(), 256);
    withoutChannel.fcStart(ec);
    EXPECT_EQ(ec.value(), 256);
    // The joint limits take one value per axis, five here, unlike the condition ranges, which keep
    // their six values on the 7-axis object above.
    withoutChannel.setJointMaxVel({1, 1, 1, 1, 1}, ec);
    EXPECT_EQ(ec.value(), 256);
}

}  // namespace
}  // namespace qorvex::testing
