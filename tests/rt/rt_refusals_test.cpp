// A controller's refusal is never a success: every call that reports in an
// error code and sends the controller a command or a setting reports the
// controller's refusal as its code. The calls the Python module binds are
// tested through the module (python/tests/test_refusals_reported.py), whose
// table reads them from the module itself; these are calls only C++ has (the
// real-time controller's, and some of the robot's), which that test finds
// here by their names.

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

using Robot = Reachable<VelmoRobot>;
using Rt = RtMotionControlCobot<6>;

struct RefusedCall {
    const char* name;  // as the header declares it
    std::function<void(Robot&, Rt&, std::error_code&)> call;
};

const std::vector<RefusedCall>& refusedCalls() {
    static const std::vector<RefusedCall> calls{
        // The real-time controller's.
        {"automaticErrorRecovery", [](Robot&, Rt& rt, std::error_code& ec) { rt.automaticErrorRecovery(ec); }},
        {"setCartesianLimit",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setCartesianLimit({0.5, 0.5, 0.5}, kUnrotatedFrame, ec);
         }},
        {"setEndEffectorFrame",
         [](Robot&, Rt& rt, std::error_code& ec) { rt.setEndEffectorFrame(kUnrotatedFrame, ec); }},
        {"setLoad",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setLoad(Load(1.0, {0, 0, 0.1}, {0, 0, 0}), ec);
         }},
        {"setJointImpedance",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setJointImpedance({100, 100, 100, 100, 100, 100}, ec);
         }},
        {"setCartesianImpedance",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setCartesianImpedance({100, 100, 100, 10, 10, 10}, ec);
         }},
        {"setFilterFrequency", [](Robot&, Rt& rt, std::error_code& ec) { rt.setFilterFrequency(10, 10, 10, ec); }},
        {"setCartesianImpedanceDesiredTorque",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setCartesianImpedanceDesiredTorque({1, 1, 1, 1, 1, 1}, ec);
         }},
        {"setTorqueFilterCutOffFrequency",
         [](Robot&, Rt& rt, std::error_code& ec) { rt.setTorqueFilterCutOffFrequency(10, ec); }},
        {"setFcCoor", [](Robot&, Rt& rt, std::error_code& ec) { rt.setFcCoor(kUnrotatedFrame, FrameType::world, ec); }},
        {"setCollisionBehaviour",
         [](Robot&, Rt& rt, std::error_code& ec) {
             rt.setCollisionBehaviour({10, 10, 10, 10, 10, 10}, ec);
         }},
        // The robot's that the Python module does not bind.
        {"useRciClient", [](Robot& r, Rt&, std::error_code& ec) { r.useRciClient(true, ec); }},
        {"removeProject", [](Robot& r, Rt&, std::error_code& ec) { r.removeProject("cell", ec); }},
    };
    return calls;
}

TEST_F(RtRefusalsTest, EveryRefusedRequestReportsTheControllersCode) {
    sim_->refuseEvery(kRtRefusal);
    for (const RefusedCall& c : refusedCalls()) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sim_->requestCount();
        std::error_code ec;
        c.call(*robot_, *rt_, ec);
        EXPECT_GT(sim_->requestCount(), before) << "nothing was sent";
        EXPECT_EQ(ec.value(), kRtRefusal) << ec.message();
    }
    sim_->refuseEvery(std::nullopt);
}

}  // namespace
}  // namespace qorvex::testing
