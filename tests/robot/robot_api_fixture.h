#pragma once

// A robot connected to its own simulated controller, for the tests of the
// robot-wide API: the payload of the last request of a key and the
// controller's settings state are at hand.

#include <optional>

#include "robot_fixture.h"
#include "sim/subsystems/robot_api_sim.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {

class RobotApiTest : public ConnectedRobotTest {
protected:
    tandu::sim::RobotApiState& api() { return sim_->extension<tandu::sim::RobotApiState>(); }

    // The last request of `key`, if any.
    std::optional<tandu::sim::Request> last(const std::string& key) {
        const auto all = sim_->requests(key);
        if (all.empty()) return std::nullopt;
        return all.back();
    }
    Json::Value payload(const std::string& key) {
        const auto request = last(key);
        return request ? request->payload : Json::Value();
    }
    std::size_t count(const std::string& key) { return sim_->requests(key).size(); }

    std::string log() { return robotLog(sim_->options().identity.id); }

    static Json::Value parse(const std::string& text) {
        Json::Value value;
        Json::Reader().parse(text, value);
        return value;
    }
};

inline std::error_code code(int value) { return internal::makeError(value); }

}  // namespace qorvex::testing
