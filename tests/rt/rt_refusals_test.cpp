// A controller's refusal is never a success: every call of the real-time
// controller that reports in an error code and sends the controller a command
// or a setting reports the controller's refusal as its code. The calls the
// Python module binds are tested through the module
// (python/tests/test_refusals_reported.py), whose table reads them from the
// module itself; the real-time controller's are only C++'s, and that test
// finds them here by their names, as it finds the robot's other calls only
// C++ has in tests/robot/robot_refusals_test.cpp.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

constexpr int kRtRefusal = -17;
constexpr std::array<double, 16> kUnrotatedFrame{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class RtRefusalsTest : public RtFixture<VelmoRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
    }
};

using Rt = RtMotionControlCobot<6>;

struct RefusedCall {
    const char* name;  // as the header declares it
    std::function<void(Rt&, std::error_code&)> call;
};

const std::vector<RefusedCall>& refusedCalls() {
    static const std::vector<RefusedCall> calls{
        {"automaticErrorRecovery", [](Rt& rt, std::error_code& ec) { rt.automaticErrorRecovery(ec); }},
        {"setCartesianLimit",
         [](Rt& rt, std::error_code& ec) {
             rt.setCartesianLimit({0.5, 0.5, 0.5}, kUnrotatedFrame, ec);
         }},
        {"setEndEffectorFrame", [](Rt& rt, std::error_code& ec) { rt.setEndEffectorFrame(kUnrotatedFrame, ec); }},
        {"setLoad",
         [](Rt& rt, std::error_code& ec) {
             rt.setLoad(Load(1.0, {0, 0, 0.1}, {0, 0, 0}), ec);
         }},
        {"setJointImpedance",
         [](Rt& rt, std::error_code& ec) {
             rt.setJointImpedance({100, 100, 100, 100, 100, 100}, ec);
         }},
        {"setCartesianImpedance",
         [](Rt& rt, std::error_code& ec) {
             rt.setCartesianImpedance({100, 100, 100, 10, 10, 10}, ec);
         }},
        {"setFilterFrequency", [](Rt& rt, std::error_code& ec) { rt.setFilterFrequency(10, 10, 10, ec); }},
        {"setCartesianImpedanceDesiredTorque",
         [](Rt& rt, std::error_code& ec) {
             rt.setCartesianImpedanceDesiredTorque({1, 1, 1, 1, 1, 1}, ec);
         }},
        {"setTorqueFilterCutOffFrequency",
         [](Rt& rt, std::error_code& ec) { rt.setTorqueFilterCutOffFrequency(10, ec); }},
        {"setFcCoor", [](Rt& rt, std::error_code& ec) { rt.setFcCoor(kUnrotatedFrame, FrameType::world, ec); }},
        {"setCollisionBehaviour",
         [](Rt& rt, std::error_code& ec) {
             rt.setCollisionBehaviour({10, 10, 10, 10, 10, 10}, ec);
         }},
    };
    return calls;
}

TEST_F(RtRefusalsTest, EveryRefusedRequestReportsTheControllersCode) {
    sim_->refuseEvery(kRtRefusal);
    for (const RefusedCall& c : refusedCalls()) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sim_->requestCount();
        std::error_code ec;
        c.call(*rt_, ec);
        EXPECT_GT(sim_->requestCount(), before) << "nothing was sent";
        EXPECT_EQ(ec.value(), kRtRefusal) << ec.message();
    }
    sim_->refuseEvery(std::nullopt);
}

}  // namespace
}  // namespace qorvex::testing
