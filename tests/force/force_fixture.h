#pragma once

// Force control against a simulated collaborative robot: the robot of class
// `Robot`, its force-control object with shortened time-outs, and what the
// controller received and holds.

#include <chrono>
#include <memory>
#include <string>

#include "force_control/force_control_impl.h"
#include "robot/robot_class_fixture.h"
#include "sim/subsystems/force_control_sim.h"
#include "tanduSDK/force_control.h"

namespace qorvex::internal::testing {

// The tests' view of a force-control object's time-outs.
struct ForceControlProbe {
    static fc::Timeouts& timeouts(BaseForceControl& control) { return control.impl_->timeouts_; }
    // The bound of the next waitCondition.
    static std::chrono::nanoseconds nextWait(const BaseForceControl& control) {
        return control.impl_->conditions_.next(control.impl_->timeouts_);
    }
};

}  // namespace qorvex::internal::testing

namespace qorvex::testing {

using internal::testing::ForceControlProbe;

// Requests that only a lost reply, and waits that only a stall, outlast: a
// condition of t seconds bounds the wait by ceil(t) x 10 ms + the stall
// deadline, no condition (and no condition of up to 600 s) by twice that.
inline void stallOnlyTimeouts(BaseForceControl& control) {
    auto& timeouts = ForceControlProbe::timeouts(control);
    timeouts.request = internal::testing::testTimeouts().request;
    timeouts.waitLimit = 2 * kStallDeadline;
    timeouts.conditionUnit = std::chrono::milliseconds(10);
    timeouts.conditionMargin = kStallDeadline;
}

template <class Robot, unsigned short N>
class ForceControlTest : public RobotClassTest {
protected:
    static const char* robotClass() {
        if constexpr (N == 5) return "VelmoKv5Robot";
        if constexpr (N == 6) return "VelmoRobot";
        return "VelmoHnProRobot";
    }

    void SetUp() override {
        RobotClassTest::SetUp();
        sim_ = startModel(robotClass());
        robot_ = std::make_unique<Robot>(sim_->address(), "");
        fc_ = std::make_unique<ForceControl_T<N>>(robot_->forceControl());
        stallOnlyTimeouts(*fc_);
    }
    void TearDown() override {
        fc_.reset();
        robot_.reset();
        sim_.reset();
        RobotClassTest::TearDown();
    }

    tandu::sim::ForceControlState& controller() { return sim_->extension<tandu::sim::ForceControlState>(); }

    // The last request the controller received, whatever its key.
    tandu::sim::Request lastRequest() const { return sim_->requests().back(); }

    std::string log() { return robotLog(sim_->options().identity.id); }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<Robot> robot_;
    std::unique_ptr<ForceControl_T<N>> fc_;
    std::error_code ec_;
};

using VelmoForceControlTest = ForceControlTest<VelmoRobot, 6>;

}  // namespace qorvex::testing
