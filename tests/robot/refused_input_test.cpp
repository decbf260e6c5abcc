// What cannot be right is refused before anything is sent: enum values the
// enum does not name, and joint targets with fewer joints than the robot has
// axes. Each refusal reports 259 and leaves the controller unasked; the
// values that may be intended still go out.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

// A 6-axis collaborative robot: joint lists of 6 fit it, shorter ones do not.
class RefusedInputTest : public RobotModelTest<VelmoRobot> {
protected:
    void SetUp() override {
        sim_ = startModel("VelmoRobot");
        robot_ = std::make_unique<VelmoRobot>(sim_->address(), "");
    }

    struct Call {
        const char* what;
        std::function<void(VelmoRobot&, std::error_code&)> call;
    };

    // Each call reports 259 and sends nothing. The motion queue's watch for
    // the controller's feedback goes out on its own thread, whenever it may.
    void expectRefused(const std::vector<Call>& calls) {
        for (const Call& c : calls) {
            SCOPED_TRACE(c.what);
            const std::size_t before = sim_->requestCount();
            ec_.clear();
            c.call(*robot_, ec_);
            EXPECT_EQ(ec_.value(), 259) << ec_.message();
            const auto log = sim_->requests();
            std::string sent;
            for (std::size_t i = before; i < log.size(); ++i) {
                if (log[i].key != "move.last_error_with_setting") sent += log[i].verb + " " + log[i].key + "; ";
            }
            EXPECT_EQ(sent, "");
        }
    }
};

template <class E>
E unnamed(int value) {
    return static_cast<E>(value);
}

TEST_F(RefusedInputTest, EnumValuesTheEnumDoesNotNameAreRefusedAndNothingIsSent) {
    const std::array<double, 6> sensitivity{1, 1, 1, 1, 1, 1};
    const CartesianPosition pose(std::array<double, 6>{0.4, 0, 0.5, 0, 0, 0});
    expectRefused({
        {"operate mode 7", [](auto& r, auto& ec) { r.setOperateMode(unnamed<OperateMode>(7), ec); }},
        {"operate mode unknown", [](auto& r, auto& ec) { r.setOperateMode(OperateMode::unknown, ec); }},
        {"motion control mode 9", [](auto& r, auto& ec) { r.setMotionControlMode(unnamed<MotionControlMode>(9), ec); }},
        {"event 42",
         [](auto& r, auto& ec) {
             r.setEventWatcher(
                 unnamed<Event>(42), [](const EventInfo&) {}, ec);
         }},
        {"event -1",
         [](auto& r, auto& ec) {
             r.setEventWatcher(
                 unnamed<Event>(-1), [](const EventInfo&) {}, ec);
         }},
        {"event info 42", [](auto& r, auto& ec) { r.queryEventInfo(unnamed<Event>(42), ec); }},
        {"posture frame 2", [](auto& r, auto& ec) { r.posture(unnamed<CoordinateType>(2), ec); }},
        {"Cartesian posture frame -1", [](auto& r, auto& ec) { r.cartPosture(unnamed<CoordinateType>(-1), ec); }},
        {"jog space 8", [](auto& r, auto& ec) { r.startJog(unnamed<JogOpt::Space>(8), 0.5, 1, 0, true, ec); }},
        {"drag space 2",
         [](auto& r, auto& ec) { r.enableDrag(unnamed<DragParameter::Space>(2), DragParameter::freely, ec); }},
        {"drag type 3",
         [](auto& r, auto& ec) { r.enableDrag(DragParameter::cartesianSpace, unnamed<DragParameter::Type>(3), ec); }},
        {"supply 7", [](auto& r, auto& ec) { r.setTabroVout(unnamed<TabroOpt::Vout>(7), ec); }},
        {"RS485 supply 4", [](auto& r, auto& ec) { r.setTabroRS485(unnamed<TabroOpt::Vout>(4), true, ec); }},
        {"collision behaviour 9",
         [&](auto& r, auto& ec) { r.enableCollisionDetection(sensitivity, unnamed<StopLevel>(9), 0.1, ec); }},
        {"singularity method 5",
         [](auto& r, auto& ec) { r.setAvoidSingularity(unnamed<AvoidSingularityMethod>(5), true, 0.1, ec); }},
        {"path check rotation 7",
         [&](auto& r, auto& ec) {
             r.checkPath(pose, std::vector<double>(6, 0.0), pose, pose, ec, 6.28, unnamed<MoveCFCommand::RotType>(7));
         }},
        {"full circle rotation 9",
         [&](auto& r, auto& ec) {
             MoveCFCommand circle(pose, pose, 3.0);
             circle.rotType = unnamed<MoveCFCommand::RotType>(9);
             std::string id;
             r.moveAppend(circle, id, ec);
         }},
        {"offset type 7",
         [&](auto& r, auto& ec) {
             MoveLCommand line(pose);
             line.offset = CartesianPosition::Offset(unnamed<CartesianPosition::Offset::Type>(7), Frame());
             std::string id;
             r.moveAppend(line, id, ec);
         }},
    });
}

TEST_F(RefusedInputTest, JointTargetsShorterThanTheRobotAreRefusedAndNothingIsSent) {
    const std::vector<std::vector<double>> short_targets{{}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3, 0.4, 0.5}};
    std::vector<Call> calls;
    for (const std::vector<double>& joints : short_targets) {
        const MoveAbsJCommand move{JointPosition(joints)};
        calls.push_back({"append", [move](auto& r, auto& ec) {
                             std::string id;
                             r.moveAppend(move, id, ec);
                         }});
        calls.push_back({"append in a list", [move](auto& r, auto& ec) {
                             std::string id;
                             r.moveAppend({MoveAbsJCommand(JointPosition(std::vector<double>(6, 0.0))), move}, id, ec);
                         }});
        calls.push_back({"execute", [move](auto& r, auto& ec) { r.executeCommand({move}, ec); }});
        calls.push_back({"sample path", [move](auto& r, auto& ec) { r.addSamplePathCommand(move, ec); }});
    }
    expectRefused(calls);

    // A full target goes out; so does one with more values than axes, which
    // may be meant for external axes.
    for (std::size_t count : {6u, 7u}) {
        SCOPED_TRACE(count);
        const std::size_t before = sim_->requests("move.j").size();
        robot_->executeCommand({MoveAbsJCommand(JointPosition(std::vector<double>(count, 0.1)))}, ec_);
        EXPECT_EQ(ec_.value(), 0) << ec_.message();
        EXPECT_EQ(sim_->requests("move.j").size(), before + 1);
    }
}

// The list names three joints: neither a count nor a speed and a zone.
TEST(MoveAbsJCommandConstruction, ABracedListIsTheJointTarget) {
    const MoveAbsJCommand three({0.1, 0.2, 0.3});
    EXPECT_EQ(three.target.joints, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(three.speed, -1);
    EXPECT_EQ(three.zone, -1);
    const MoveAbsJCommand withSpeed({0.1, 0.2, 0.3}, 200, 5);
    EXPECT_EQ(withSpeed.target.joints.size(), 3u);
    EXPECT_EQ(withSpeed.speed, 200);
}

}  // namespace
}  // namespace qorvex::testing
