#pragma once

// Robot class tests: a simulated controller reporting the identity of the
// robot model under test, and the robot connected to it.

#include <memory>
#include <string>

#include "robot_fixture.h"
#include "sim/subsystems/robot_class_sim.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/robot_types.h"

namespace qorvex::testing {

class RobotClassTest : public RobotTest {
protected:
    // A controller of the model of `robotClass` ("VelmoRobot", ...).
    std::unique_ptr<tandu::sim::SimController> startModel(const std::string& robotClass) {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity(robotClass);
        return startSim(options);
    }

    tandu::sim::RobotClassState& classState(tandu::sim::SimController& sim) {
        return sim.extension<tandu::sim::RobotClassState>();
    }

    // The payload of the only request of `key` so far; fails the test when
    // there is not exactly one.
    static Json::Value onlyPayload(tandu::sim::SimController& sim, const std::string& key) {
        const auto requests = sim.requests(key);
        EXPECT_EQ(requests.size(), 1u) << key;
        return requests.empty() ? Json::Value() : requests.back().payload;
    }

    static Json::Value parse(const std::string& text) {
        Json::Value value;
        Json::Reader reader;
        EXPECT_TRUE(reader.parse(text, value)) << text;
        return value;
    }
};

// A robot of class `Robot` against its controller, for tests that inspect
// what was sent.
template <class Robot>
class RobotModelTest : public RobotClassTest {
protected:
    Json::Value last(const std::string& key) {
        const auto requests = sim_->requests(key);
        return requests.empty() ? Json::Value("none sent") : requests.back().payload;
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<Robot> robot_;
    std::error_code ec_;
};

}  // namespace qorvex::testing
