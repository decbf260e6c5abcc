// What cannot be right is refused before anything is sent: enum values the
// enum does not name, joint values that do not fill the robot's axes, axis
// indices naming no axis, numbers that are not finite or lie outside the
// range their call or field documents. Each refusal reports its documented
// code (259 unless a row says 258), leaves the controller unasked and writes
// exactly one error line, the same to the process-wide logger and to the
// robot's, where a user reading the log learns what was refused; the values
// that may be intended, the ends of every range among them, still go out.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "logging/logger.h"
#include "robot_class_fixture.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/force_control.h"
#include "tanduSDK/welding.h"

namespace qorvex::testing {
namespace {

// Counts newline characters, so text without a final newline falls one short: "a\nb" gives 1 and
// empty text gives 0. A count of 1 in expectRefused therefore means one finished line.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Refusals that keep a line of their own (tanduSDK/robot.h lists them), by
// the method and its code.
const std::map<std::pair<std::string, int>, std::string> kOwnLines{
    {{"setProjectRunningOpt", 258}, R"(setProjectRunningOpt \S+ over-range \(258,[^()]+\))"},
    {{"calibrateForceSensor", 258}, R"(calibrateForceSensor index:-?\d+ over-range \| \(258,[^()]+\))"},
    {{"setAvoidSingularity", 259}, R"(setAvoidSingularity unsupported method \S+ \(259,[^()]+\))"},
};

// Whether `line` is one refusal line of `method`, the method the program
// called: "uid: <uid> | <method> refused, [<where>, ]<field>: <reason>
// (<code>,<message>)", or the line of its own that it keeps.
bool inTheRefusalForm(const std::string& line, const std::string& method, int code) {
    // The method and the code together pick the form. setProjectRunningOpt refused with 258 (rate
    // 1.5) must match its own line, while the same method refused with 259 (rate NaN) is not in
    // the map and must match the general form.
    const auto own = kOwnLines.find({method, code});
    // The general form takes an optional commands[n], then a field path, then the reason.
    // "moveAppend refused, commands[1], target.joints: 3 values for a 6-axis robot (259,...)" fits
    // it. The reason may hold parentheses, as "(-1: the default speed)" does, but the message
    // after the code may not. `method` goes into the pattern unescaped, so it must be a plain
    // identifier.
    const std::string form =
        own != kOwnLines.end() ? own->second
                               : method + R"( refused, (commands\[\d+\], )?[A-Za-z_][\w.]*(\[\d+\])?(\.\w+)*: .+ \()" +
                                     std::to_string(code) + R"(,[^()]+\))";
    // regex_match has to consume the whole text, line ending included, and "." matches no line
    // break, so two lines run together cannot pass as one refusal. Both "\n" and "\r\n" endings
    // are accepted.
    return std::regex_match(line, std::regex("uid: .* \\| " + form + "\r?\n"));
}

// A 6-axis collaborative robot: joint lists of 6 fit it, shorter ones do not.
class RefusedInputTest : public RobotModelTest<VelmoRobot> {
protected:
    // The simulated controller has to exist before the robot, whose constructor is given its
    // address. Each test gets a fresh pair, so request counts and logs do not carry over from one
    // test to the next.
    void SetUp() override {
        sim_ = startModel("VelmoRobot");
        standPowered(*sim_);
        robot_ = std::make_unique<VelmoRobot>(sim_->address(), "");
    }

    // One row of a refusal table. A row may stop after `call`, which leaves the code at 259 and
    // the log text unchecked; a row that gives `logged` must therefore spell out the code as well,
    // even when it is 259. `what` only labels a failure.
    struct Call {
        const char* what;
        const char* method;  // the method called, which the line names
        std::function<void(VelmoRobot&, std::error_code&)> call;
        int code = 259;
        // Where checked, the refusal's log line after the prefix: the call,
        // the field and the reason.
        const char* logged = nullptr;
    };

    std::string log() { return robotLog(sim_->options().identity.id); }

    // Each call reports its code, sends nothing and writes one error line,
    // the same to both loggers (and, where the row says, the one it names).
    // The motion queue's watch for the controller's feedback goes out on its
    // own thread, whenever it may; handing out force control asks for its
    // callbacks before any operation.
    void expectRefused(const std::vector<Call>& calls) {
        // Both captures stay open for the whole table and their text keeps growing. Each row
        // therefore notes the lengths before its call and looks only at what was added after them.
        const ErrorLines global(internal::GlobalLogger::get_logger());
        const ErrorLines robot(implOf(*robot_).logger());
        for (const Call& c : calls) {
            SCOPED_TRACE(c.what);
            // Requests are judged the same way: those from index `before` on belong to this row,
            // so the count must be taken before the call and the list fetched after it.
            const std::size_t before = sim_->requestCount();
            const std::size_t globalBefore = global.text().size();
            const std::size_t robotBefore = robot.text().size();
            // Without this, a call that left the error code untouched would pass on the code of
            // the row before it, since most rows expect 259.
            ec_.clear();
            c.call(*robot_, ec_);
            EXPECT_EQ(ec_.value(), c.code) << ec_.message();
            const auto log = sim_->requests();
            std::string sent;
            // Everything sent during the call, apart from the two background keys, is joined into
            // one string, so a failure shows which requests went out and not just how many.
            for (std::size_t i = before; i < log.size(); ++i) {
                if (log[i].key != "move.last_error_with_setting" && log[i].key != "eci.fc.set_callback") {
                    sent += log[i].verb + " " + log[i].key + "; ";
                }
            }
            EXPECT_EQ(sent, "");
            // This keeps the line ending, which both lineCount and inTheRefusalForm need. If
            // nothing was logged, the offset equals the length, substr returns an empty string and
            // the count of 0 fails the row without an exception.
            const std::string line = global.text().substr(globalBefore);
            EXPECT_EQ(lineCount(line), 1u) << line;
            EXPECT_EQ(robot.text().substr(robotBefore), line);
            EXPECT_TRUE(inTheRefusalForm(line, c.method, c.code)) << line;
            if (c.logged != nullptr) {
                // The "| " ties the expected text to the start of the message, right after the uid
                // prefix. The end stays open, so a row may stop in the middle of the line, for
                // instance at "(259,", and leave the message after the code unchecked.
                EXPECT_NE(line.find(std::string("| ") + c.logged), std::string::npos) << line;
            }
        }
    }
};

// The cast checks nothing, so a number without an enumerator reaches the call just as it would
// from a caller who casts.
template <class E>
E unnamed(int value) {
    return static_cast<E>(value);
}

TEST_F(RefusedInputTest, EnumValuesTheEnumDoesNotNameAreRefusedAndNothingIsSent) {
    // These two, like the other arguments in the table, are ordinary values, so that the enum
    // value is the only thing to refuse. Rows may capture them by reference because expectRefused
    // runs every row before it returns.
    const std::array<double, 6> sensitivity{1, 1, 1, 1, 1, 1};
    const CartesianPosition pose(std::array<double, 6>{0.4, 0, 0.5, 0, 0, 0});
    expectRefused({
        {"operate mode 7", "setOperateMode", [](auto& r, auto& ec) { r.setOperateMode(unnamed<OperateMode>(7), ec); }},
        {"operate mode unknown", "setOperateMode",
         [](auto& r, auto& ec) { r.setOperateMode(OperateMode::unknown, ec); }},
        {"motion control mode 9", "setMotionControlMode",
         [](auto& r, auto& ec) { r.setMotionControlMode(unnamed<MotionControlMode>(9), ec); }},
        {"event 42", "setEventWatcher",
         [](auto& r, auto& ec) {
             r.setEventWatcher(
                 unnamed<Event>(42), [](const EventInfo&) {}, ec);
         }},
        {"event -1", "setEventWatcher",
         [](auto& r, auto& ec) {
             // A negative value needs a row of its own beside 42: a check against the upper end
             // alone would let it through.
             r.setEventWatcher(
                 unnamed<Event>(-1), [](const EventInfo&) {}, ec);
         }},
        {"event info 42", "queryEventInfo", [](auto& r, auto& ec) { r.queryEventInfo(unnamed<Event>(42), ec); }},
        {"posture frame 2", "posture", [](auto& r, auto& ec) { r.posture(unnamed<CoordinateType>(2), ec); }},
        {"Cartesian posture frame -1", "cartPosture",
         [](auto& r, auto& ec) { r.cartPosture(unnamed<CoordinateType>(-1), ec); }},
        {"jog space 8", "startJog",
         [](auto& r, auto& ec) { r.startJog(unnamed<JogOpt::Space>(8), 0.5, 1, 0, true, ec); }},
        {"drag space 2", "enableDrag",
         [](auto& r, auto& ec) { r.enableDrag(unnamed<DragParameter::Space>(2), DragParameter::freely, ec); }},
        {"drag type 3", "enableDrag",
         [](auto& r, auto& ec) { r.enableDrag(DragParameter::cartesianSpace, unnamed<DragParameter::Type>(3), ec); }},
        {"supply 7", "setTabroVout", [](auto& r, auto& ec) { r.setTabroVout(unnamed<TabroOpt::Vout>(7), ec); }},
        {"RS485 supply 4", "setTabroRS485",
         [](auto& r, auto& ec) { r.setTabroRS485(unnamed<TabroOpt::Vout>(4), true, ec); }},
        {"collision behaviour 9", "enableCollisionDetection",
         [&](auto& r, auto& ec) { r.enableCollisionDetection(sensitivity, unnamed<StopLevel>(9), 0.1, ec); }},
        {"singularity method 5", "setAvoidSingularity",
         [](auto& r, auto& ec) { r.setAvoidSingularity(unnamed<AvoidSingularityMethod>(5), true, 0.1, ec); }},
        {"path check rotation 7", "checkPath",
         [&](auto& r, auto& ec) {
             // Six start joints fit the robot, so the refusal cannot come from the joint count and
             // has to come from the rotation type.
             r.checkPath(pose, std::vector<double>(6, 0.0), pose, pose, ec, 6.28, unnamed<MoveCFCommand::RotType>(7));
         }},
        {"full circle rotation 9", "moveAppend",
         [&](auto& r, auto& ec) {
             MoveCFCommand circle(pose, pose, 3.0);
             // The command is built whole first and then given the bad rotation type, so nothing
             // else about the circle is out of order.
             circle.rotType = unnamed<MoveCFCommand::RotType>(9);
             std::string id;
             r.moveAppend(circle, id, ec);
         }},
        {"offset type 7", "moveAppend",
         [&](auto& r, auto& ec) {
             MoveLCommand line(pose);
             line.offset = CartesianPosition::Offset(unnamed<CartesianPosition::Offset::Type>(7), Frame());
             std::string id;
             r.moveAppend(line, id, ec);
         }},
    });
}

TEST_F(RefusedInputTest, JointTargetsShorterThanTheRobotAreRefusedAndNothingIsSent) {
    // No values at all, half of the six, and one too few. The last catches a check that only
    // rejects an empty list.
    const std::vector<std::vector<double>> short_targets{{}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3, 0.4, 0.5}};
    std::vector<Call> calls;
    for (const std::vector<double>& joints : short_targets) {
        const MoveAbsJCommand move{JointPosition(joints)};
        // `move` is captured by value because the rows run in expectRefused, after the loop and
        // its variable have ended.
        calls.push_back({"append", "moveAppend", [move](auto& r, auto& ec) {
                             std::string id;
                             r.moveAppend(move, id, ec);
                         }});
        // The first command of the list is good and only the second is short. The whole list must
        // still be refused with nothing sent, and the line must name commands[1], as the index
        // counts from 0. The text is compared for the 3-value target only, because the message
        // contains the number of values.
        calls.push_back({"append in a list", "moveAppend",
                         [move](auto& r, auto& ec) {
                             std::string id;
                             r.moveAppend({MoveAbsJCommand(JointPosition(std::vector<double>(6, 0.0))), move}, id, ec);
                         },
                         259,
                         joints.size() == 3
                             ? "moveAppend refused, commands[1], target.joints: 3 values for a 6-axis robot (259,"
                             : nullptr});
        calls.push_back({"execute", "executeCommand", [move](auto& r, auto& ec) { r.executeCommand({move}, ec); }});
        calls.push_back(
            {"sample path", "addSamplePathCommand", [move](auto& r, auto& ec) { r.addSamplePathCommand(move, ec); }});
    }
    // Three targets through four calls each make twelve rows, so every way of handing over a joint
    // move meets every short length.
    expectRefused(calls);

    // A full target goes out; so does one with more values than axes, which
    // may be meant for external axes.
    for (std::size_t count : {6u, 7u}) {
        SCOPED_TRACE(count);
        // The count is read straight after the call, with no waiting, so executeCommand must have
        // got its request to the controller by the time it returns. ec_ still holds the 259 of the
        // last refused row here, so the check for 0 also relies on the call resetting it.
        const std::size_t before = sim_->requests("move.j").size();
        robot_->executeCommand({MoveAbsJCommand(JointPosition(std::vector<double>(count, 0.1)))}, ec_);
        EXPECT_EQ(ec_.value(), 0) << ec_.message();
        EXPECT_EQ(sim_->requests("move.j").size(), before + 1);
    }
}

// Every call taking joint values, an axis index or a number with a documented
// range, at the values that cannot be right and at the ends of what may be.
class RangeRefusalTest : public RefusedInputTest {
protected:
    // This constant and the helpers below are static so that the tables' lambdas can use them
    // without capturing the fixture.
    static constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

    // Only x varies. Calls with 0.4, 0.45 and 0.5 thus give distinct points along one line, enough
    // for the start, middle and end of a path.
    static CartesianPosition pose(double x = 0.4) {
        return CartesianPosition(std::array<double, 6>{x, 0, 0.5, 0, 0, 0});
    }

    // Wraps a command, or a vector of commands, as a table row's call. The command is copied into
    // the lambda, so a row can be built from a temporary. The id that moveAppend hands back is
    // dropped, as no row looks at it.
    template <class Command>
    static std::function<void(VelmoRobot&, std::error_code&)> append(Command cmd) {
        return [cmd](VelmoRobot& r, std::error_code& ec) {
            std::string id;
            r.moveAppend(cmd, id, ec);
        };
    }

    // The six joint values fit the robot, so `jointSpeed` alone decides whether the move is
    // refused. The rows expect 0, 1 and negative values (not given) to go out, and 1.5, 2, 5 and 7
    // to be refused.
    static MoveAbsJCommand jointMove(double jointSpeed) {
        MoveAbsJCommand move{JointPosition(std::vector<double>(6, 0.1))};
        move.jointSpeed = jointSpeed;
        return move;
    }
    // The same for a joint move to a pose, a different command with a request of its own: the rows
    // expect "move.jc" here and "move.j" for jointMove.
    static MoveJCommand poseMove(double jointSpeed) {
        MoveJCommand move(pose());
        move.jointSpeed = jointSpeed;
        return move;
    }
    // Both numbers have a range. The rows send a period width of 0.01 and 10000 and refuse 0, -5
    // and 20000; they send a pulse time of 0.002 and 10 and refuse 0.001 and 50. A refusal row
    // keeps the other number in range.
    static PulseLCommand pulsed(double periodWidth, double pulseTime) {
        return PulseLCommand(pose(), "DO0_0", periodWidth, pulseTime);
    }
    // `left` and `right` are the dwell times in milliseconds. The rows send frequencies 0.1 and 5
    // and dwells 0 and 10000, and refuse 0 Hz, 50 Hz, -1 ms on either side and 20000 ms.
    static ArcWelding::WMoveLPendulumCommand pendulum(double frequency, double left, double right) {
        return ArcWelding::WMoveLPendulumCommand(pose(0.3), pose(), pose(0.5), 20, frequency, left, right);
    }

    static std::vector<double> joints(std::size_t count) { return std::vector<double>(count, 0.1); }

    // The counterpart of Call for values that must be let through: a row names the request to look
    // for instead of an error code.
    struct Sent {
        const char* what;
        const char* key;  // the request that must reach the controller
        std::function<void(VelmoRobot&, std::error_code&)> call;
    };

    // Each call succeeds and its request reaches the controller (queued
    // commands may go out on the queue's thread).
    void expectSent(const std::vector<Sent>& calls) {
        for (const Sent& c : calls) {
            SCOPED_TRACE(c.what);
            // Several rows share a key, "move.path.check" for one, so a row has to see the count
            // rise above its own starting point; finding the key in the log would not prove that
            // this call sent it.
            const std::size_t before = sim_->requests(c.key).size();
            ec_.clear();
            c.call(*robot_, ec_);
            EXPECT_EQ(ec_.value(), 0) << ec_.message();
            EXPECT_TRUE(waitUntil([&] { return sim_->requests(c.key).size() > before; })) << c.key;
            // The reset between rows reports into a code of its own, so its outcome neither
            // overwrites ec_ nor fails the row.
            std::error_code reset;
            robot_->moveReset(reset);
        }
    }
};

TEST_F(RangeRefusalTest, ValuesThatCannotBeRightAreRefusedAndNothingIsSent) {
    // `line`, `chain` and `arc` each call a different overload of checkPath with sound poses, so
    // that the start joints, or for `arc` the angle, are what gets refused. They capture their
    // arguments by value, since the rows outlive them.
    const auto line = [](std::vector<double> start) {
        return [start](VelmoRobot& r, std::error_code& ec) { r.checkPath(pose(), start, pose(0.5), ec); };
    };
    const auto chain = [](std::vector<double> start) {
        return [start](VelmoRobot& r, std::error_code& ec) {
            std::vector<double> out;
            r.checkPath(start, {pose(), pose(0.5)}, out, ec);
        };
    };
    const auto arc = [](std::vector<double> start, double angle) {
        return [start, angle](VelmoRobot& r, std::error_code& ec) {
            r.checkPath(pose(), start, pose(0.45), pose(0.5), ec, angle);
        };
    };
    // The index is unsigned, so a jog row can only miss the axes from above. With six axes the
    // indices run from 0 to 5: 6 is the first to be refused here, and 5 is sent in the test of the
    // range ends.
    const auto jog = [](JogOpt::Space space, double rate, double step, unsigned index) {
        return [=](VelmoRobot& r, std::error_code& ec) { r.startJog(space, rate, step, index, true, ec); };
    };
    using AW = ArcWelding;
    // The same argument can be refused with two codes: a jog or project rate of NaN gives 259, a
    // rate of 1.5 gives 258. That split does not hold for queued commands, whose out-of-range
    // numbers, such as a joint speed of 5 or a pulse time of 50, are expected to give 259.
    expectRefused({
        // joint values and axis indices of a 6-axis robot
        {"jog joint 6", "startJog", jog(JogOpt::jointSpace, 0.5, 1, 6), 258},
        {"jog joint 99", "startJog", jog(JogOpt::jointSpace, 0.5, 1, 99), 258},
        {"force sensor axis 6", "calibrateForceSensor", [](auto& r, auto& ec) { r.calibrateForceSensor(false, 6, ec); },
         258},
        {"force sensor axis -1", "calibrateForceSensor",
         [](auto& r, auto& ec) { r.calibrateForceSensor(false, -1, ec); }, 258},
        {"line check from 3 joints", "checkPath", line(joints(3)), 259,
         "checkPath refused, start_joint: 3 values for a 6-axis robot"},
        {"chain check from 3 joints", "checkPath", chain(joints(3))},
        {"arc check from 2 joints", "checkPath", arc(joints(2), 0.0)},
        {"full circle check from 5 joints", "checkPath", arc(joints(5), 6.28)},
        {"full circle check through an infinite angle", "checkPath",
         arc(joints(6), std::numeric_limits<double>::infinity()), 259, "checkPath refused, angle: not finite"},
        // speeds and zones: -1 (not given) is a queued command's only
        // negative value, and a default is given
        {"default speed -5", "setDefaultSpeed", [](auto& r, auto& ec) { r.setDefaultSpeed(-5, ec); }, 259,
         "setDefaultSpeed refused, speed: below 0 (259,"},
        {"default speed -1", "setDefaultSpeed", [](auto& r, auto& ec) { r.setDefaultSpeed(-1, ec); }},
        {"default zone -5", "setDefaultZone", [](auto& r, auto& ec) { r.setDefaultZone(-5, ec); }, 259,
         "setDefaultZone refused, zone: below 0 (259,"},
        {"queued speed -5", "moveAppend", append(MoveLCommand(pose(), -5)), 259,
         "moveAppend refused, commands[0], speed: below -1 (-1: the default speed) (259,"},
        {"executed zone -3", "executeCommand",
         [](auto& r, auto& ec) { r.executeCommand({MoveLCommand(pose(), 100, -3)}, ec); }, 259,
         "executeCommand refused, commands[0], zone: below -1 (-1: the default zone) (259,"},
        // numbers that are not finite
        {"jog rate NaN", "startJog", jog(JogOpt::world, kNan, 1, 0)},
        {"jog step infinite", "startJog", jog(JogOpt::world, 0.5, std::numeric_limits<double>::infinity(), 0)},
        {"project rate NaN", "setProjectRunningOpt",
         [](auto& r, auto& ec) { r.setProjectRunningOpt(kNan, false, ec); }},
        // numbers outside a documented range
        {"jog rate 1.5", "startJog", jog(JogOpt::world, 1.5, 1, 0), 258},
        {"project rate 1.5", "setProjectRunningOpt", [](auto& r, auto& ec) { r.setProjectRunningOpt(1.5, false, ec); },
         258},
        {"absolute joint move at 5 times the joint speed", "moveAppend", append(jointMove(5))},
        {"joint move at 7 times the joint speed", "moveAppend", append(poseMove(7))},
        {"joint moves executed at once", "executeCommand",
         [](auto& r, auto& ec) { r.executeCommand({poseMove(1.5)}, ec); }},
        {"joint move on the sample path", "addSamplePathCommand",
         [](auto& r, auto& ec) { r.addSamplePathCommand(jointMove(2), ec); }, 259,
         "addSamplePathCommand refused, commands[0], jointSpeed: neither below 0 (not given) nor a finite fraction in "
         "[0, 1]"},
        {"pulse period width 0", "moveAppend", append(pulsed(0, 0.1))},
        {"pulse period width -5", "moveAppend", append(pulsed(-5, 0.1))},
        {"pulse period width 20000", "moveAppend", append(pulsed(20000, 0.1))},
        {"pulse time 50", "moveAppend", append(pulsed(5, 50)), 259,
         "moveAppend refused, commands[0], pulseTime: 50 outside [0.002, 10]"},
        {"pulse time 0.001", "moveAppend", append(pulsed(5, 0.001))},
        {"pulsed lines in a list", "moveAppend", append(std::vector<PulseLCommand>{pulsed(5, 0.1), pulsed(5, 50)}), 259,
         "moveAppend refused, commands[1], pulseTime: 50 outside [0.002, 10]"},
        {"pendulum at 50 Hz", "moveAppend", append(pendulum(50, 0, 0))},
        {"pendulum at 0 Hz", "moveAppend", append(pendulum(0, 0, 0))},
        {"pendulum dwell -1 ms left", "moveAppend", append(pendulum(1, -1, 0))},
        {"pendulum dwell -1 ms right", "moveAppend", append(pendulum(1, 0, -1))},
        {"pendulum dwell 20000 ms", "moveAppend", append(pendulum(1, 20000, 0))},
        {"queued wire feed of -3 s", "moveAppend", append(AW::FeedOnWireCommand(-3))},
        {"queued wire feed of 0.05 s", "moveAppend", append(AW::FeedOnWireCommand(0.05))},
        {"queued wire feed off, -3 s", "moveAppend", append(AW::FeedOnWireCommand(-3, 1, false))},
        {"queued wire retract of -3 s", "moveAppend", append(AW::FeedBackWireCommand(-3))},
        {"wire feed of 0.05 s", "feedOnWire", [](auto& r, auto& ec) { r.arcWelding().feedOnWire(0.05, ec, true); }},
        {"wire retract of -3 s", "feedBackWire", [](auto& r, auto& ec) { r.arcWelding().feedBackWire(-3, ec, true); }},
        // enum values the enum does not name
        {"log level 7", "queryControllerLog",
         [](auto& r, auto& ec) {
             // The list also holds a valid level, so one bad entry must be enough to refuse the
             // query.
             r.queryControllerLog(3, {LogInfo::warning, unnamed<LogInfo::Level>(7)}, ec);
         }},
        {"log level 3 alone", "queryControllerLog",
         [](auto& r, auto& ec) { r.queryControllerLog(3, {unnamed<LogInfo::Level>(3)}, ec); }},
    });
}

// Calls of every area (robot, force control, welding) refusing what they
// were given: the one error line names the call, the field and why.
TEST_F(RangeRefusalTest, EachRefusalNamesTheCallTheFieldAndTheReason) {
    using Points6 = std::vector<std::array<double, 6>>;
    const auto laserTrack = [](double vmax) {
        LaserTrackParams params;
        // All three limits get a valid 1 first and `vmax` is then overwritten, so it is the only
        // field at fault: 0 is refused as out of range with 258, NaN as not finite with 259.
        params.vmax = params.amax = params.jmax = 1;
        params.vmax = vmax;
        params.coord_feature = "xz";
        return [params](VelmoRobot& r, std::error_code& ec) { r.welding().setLaserTrackParameters(params, ec); };
    };
    Toolset heavy;
    // The bad number sits two levels down, and the log line must give the full path to it,
    // toolset.load.mass.
    heavy.load.mass = kNan;
    VelmoRobot::SoftLimits limits{};
    // Every joint gets the sound bounds [-1, 1] before one upper bound is spoiled. Index 2 appears
    // in the expected line as "joint 3", because that message counts joints from one.
    for (auto& bounds : limits) bounds[0] = -1, bounds[1] = 1;
    limits[2][1] = kNan;
    expectRefused({
        {"calibration from 3 points for the base", "calibrateFrame",
         [](auto& r, auto& ec) { r.calibrateFrame(FrameType::base, Points6(3), false, ec); }, 259,
         "calibrateFrame refused, points: 3 given, base calibration takes 6 ("},
        {"calibration of the world frame", "calibrateFrame",
         [](auto& r, auto& ec) { r.calibrateFrame(FrameType::world, Points6(3), false, ec); }, 259,
         "calibrateFrame refused, type: "},
        {"calibration through an infinite point", "calibrateFrame",
         [](auto& r, auto& ec) {
             // The braces fill only the first three of the six numbers and the rest become 0, so
             // each point is {0, 0, inf, 0, 0, 0}. The line must complain of the infinity and not
             // of the number of points.
             r.calibrateFrame(FrameType::wobj, Points6(3, {0, 0, std::numeric_limits<double>::infinity()}), false, ec);
         },
         259, "calibrateFrame refused, points: not finite ("},
        {"laser tracking at speed 0", "setLaserTrackParameters", laserTrack(0), 258,
         "setLaserTrackParameters refused, vmax: 0 not above 0 (258,"},
        {"laser tracking at speed NaN", "setLaserTrackParameters", laserTrack(kNan), 259,
         "setLaserTrackParameters refused, vmax: not finite"},
        {"end torque in the base frame", "getEndTorque",
         [](auto& r, auto& ec) {
             // The call needs somewhere to put its results; they are not looked at, since it must
             // be refused before it has any.
             std::array<double, 6> joint{}, external{};
             std::array<double, 3> torque{}, force{};
             r.forceControl().getEndTorque(FrameType::base, joint, external, torque, force, ec);
         },
         259, "getEndTorque refused, ref_type: "},
        {"force control in frame 42", "fcInit",
         [](auto& r, auto& ec) { r.forceControl().fcInit(unnamed<FrameType>(42), ec); }, 259,
         "fcInit refused, frame_type: 42 names no frame ("},
        {"weld offsets along one point", "calcWeldOffset_Multi",
         [](auto& r, auto& ec) {
             int index = 0;
             r.welding().calcWeldOffset_Multi({Frame()}, {}, {}, index, ec);
         },
         259, "calcWeldOffset_Multi refused, pathPoints: 1 given, at least 2 needed ("},
        {"jog by no step", "startJog", [](auto& r, auto& ec) { r.startJog(JogOpt::world, 0.5, 0, 0, true, ec); }, 258,
         "startJog refused, step: not above 0 (258,"},
        {"jog at half the lowest rate", "startJog",
         [](auto& r, auto& ec) { r.startJog(JogOpt::world, 0.005, 1, 0, true, ec); }, 258,
         "startJog refused, rate: 0.005 outside [0.01, 1]"},
        {"tool set of no mass", "setToolset", [heavy](auto& r, auto& ec) { r.setToolset(heavy, ec); }, 259,
         "setToolset refused, toolset.load.mass: not finite (259,"},
        {"Lissajous overlay just above 5 Hz", "setLissajousOverlay",
         [](auto& r, auto& ec) { r.forceControl().setLissajousOverlay(0, 1, 5.0001, 1, 1, 1, ec); }, 258,
         "setLissajousOverlay refused, frequency_one: 5.0001 outside [0, 5] Hz (258,"},
        {"pose box watched for half a second", "setPoseBoxCondition",
         [](auto& r, auto& ec) { r.forceControl().setPoseBoxCondition(Frame(), {}, true, 0.5, ec); }, 258,
         "setPoseBoxCondition refused, timeout: 0.5 outside [1, 600] s"},
        {"analogue output NaN", "setAO", [](auto& r, auto& ec) { r.setAO(0, 1, kNan, ec); }, 259,
         "setAO refused, value: nan (AO0_1) not finite"},
        {"soft limit NaN", "setSoftLimit", [limits](auto& r, auto& ec) { r.setSoftLimit(true, ec, limits); }, 259,
         "setSoftLimit refused, limits: joint 3 bounds [-1, nan] not finite"},
        {"speed scaled by NaN", "adjustSpeedOnline", [](auto& r, auto& ec) { r.adjustSpeedOnline(kNan, ec); }, 259,
         "adjustSpeedOnline refused, scale: nan not finite"},
        {"chain check of one point", "checkPath",
         [](auto& r, auto& ec) {
             // The six start joints fit the robot, which leaves the single point as the reason to
             // refuse.
             std::vector<double> out;
             r.checkPath(joints(6), {pose()}, out, ec);
         },
         259, "checkPath refused, points: 1 given"},
        {"sample path result at NaN percent", "getSamplePathResult",
         [](auto& r, auto& ec) { r.getSamplePathResult(kNan, ec); }, 259,
         "getSamplePathResult refused, percent: nan not finite"},
    });
}

TEST_F(RangeRefusalTest, TheEndsOfEveryRangeAreSent) {
    using AW = ArcWelding;
    // A negative time goes out when feedOnWire is called directly to stop the feed, while the
    // queued command refuses -3 even when switched off; its row here therefore uses 0. Likewise, a
    // joint speed of -0.5 counts as not given and is sent.
    expectSent({
        {"jog joint 5", "move.jog",
         [](auto& r, auto& ec) {
             // The jog is stopped within the same row so that the robot is not left jogging for
             // the rows that follow. The stop has its own error code, which keeps `ec` as startJog
             // set it.
             r.startJog(JogOpt::jointSpace, 0.5, 1, 5, true, ec);
             std::error_code stopped;
             r.stop(stopped);
         }},
        {"line check from 6 joints", "move.path.check",
         [](auto& r, auto& ec) { r.checkPath(pose(), joints(6), pose(0.5), ec); }},
        {"chain check from 7 values", "move.path.check",
         [](auto& r, auto& ec) {
             std::vector<double> out;
             // Seven values for six axes pass here as they do for a joint target; only too few are
             // refused.
             r.checkPath(joints(7), {pose(), pose(0.5)}, out, ec);
         }},
        {"arc check from 6 joints", "move.path.check",
         [](auto& r, auto& ec) { r.checkPath(pose(), joints(6), pose(0.45), pose(0.5), ec); }},
        {"default speed 0", "move.default_speed", [](auto& r, auto& ec) { r.setDefaultSpeed(0, ec); }},
        {"default zone 0", "move.default_zone", [](auto& r, auto& ec) { r.setDefaultZone(0, ec); }},
        {"joint speed 1", "move.j", append(jointMove(1))},
        {"joint speed 0", "move.jc", append(poseMove(0))},
        {"joint speed not given", "move.jc", append(poseMove(-0.5))},
        {"shortest pulse", "move.pulse.l", append(pulsed(0.01, 0.002))},
        {"longest pulse", "move.pulse.l", append(pulsed(10000, 10))},
        {"slowest pendulum", "arc_weld_sdk.wmovelpendulum", append(pendulum(0.1, 0, 0))},
        {"fastest pendulum", "arc_weld_sdk.wmovelpendulum", append(pendulum(5, 10000, 10000))},
        {"shortest queued wire feed", "arc_weld_sdk.wire_feed", append(AW::FeedOnWireCommand(0.1))},
        {"queued wire feed off", "arc_weld_sdk.wire_feed", append(AW::FeedOnWireCommand(0, 1, false))},
        {"wire feed stopped", "arc_weld.wire_feed",
         [](auto& r, auto& ec) { r.arcWelding().feedOnWire(-3, ec, false); }},
        {"every log level", "user_log.query",
         [](auto& r, auto& ec) {
             r.queryControllerLog(3, {LogInfo::info, LogInfo::warning, LogInfo::error}, ec);
         }},
        {"project rate 1", "project.run_param", [](auto& r, auto& ec) { r.setProjectRunningOpt(1, false, ec); }},
    });
}

// No start joints leave the choice of solution to the controller: each form
// of the path check asks it, with an empty "near".
TEST_F(RangeRefusalTest, PathChecksWithoutStartJointsAskTheController) {
    const std::vector<Sent> forms{
        {"line", "move.path.check", [](auto& r, auto& ec) { r.checkPath(pose(), {}, pose(0.5), ec); }},
        {"chain", "move.path.check",
         [](auto& r, auto& ec) {
             std::vector<double> out;
             r.checkPath({}, {pose(), pose(0.45), pose(0.5)}, out, ec);
         }},
        {"arc", "move.path.check", [](auto& r, auto& ec) { r.checkPath(pose(), {}, pose(0.45), pose(0.5), ec); }},
        {"full circle", "move.path.check",
         [](auto& r, auto& ec) { r.checkPath(pose(), {}, pose(0.45), pose(0.5), ec, 6.28); }},
    };
    for (const Sent& form : forms) {
        // The forms go through one at a time, so that the last path check on record is the one
        // this form sent.
        expectSent({form});
        SCOPED_TRACE(form.what);
        const Json::Value startJoints = last("move.path.check")["point0"]["near"];
        // Both conditions are needed: a missing "near" reads as a null value, which also counts as
        // empty, and only isArray tells it from the empty list that has to be sent.
        EXPECT_TRUE(startJoints.isArray() && startJoints.empty()) << startJoints.toStyledString();
    }
}

// The list names three joints: neither a count nor a speed and a zone.
TEST(MoveAbsJCommandConstruction, ABracedListIsTheJointTarget) {
    const MoveAbsJCommand three({0.1, 0.2, 0.3});
    EXPECT_EQ(three.target.joints, (std::vector<double>{0.1, 0.2, 0.3}));
    // -1 is the mark for "not given", which stands for the default speed or zone. Had the braces
    // been read as a speed and a zone, these two would hold numbers from the list.
    EXPECT_EQ(three.speed, -1);
    EXPECT_EQ(three.zone, -1);
    // With further arguments after the list, the braces still give the target alone: three joints,
    // and the speed comes from the 200 that follows.
    const MoveAbsJCommand withSpeed({0.1, 0.2, 0.3}, 200, 5);
    EXPECT_EQ(withSpeed.target.joints.size(), 3u);
    EXPECT_EQ(withSpeed.speed, 200);
}

}  // namespace
}  // namespace qorvex::testing
