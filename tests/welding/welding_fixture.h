#pragma once

// Arc welding against a simulated controller: a connected robot, the service
// it hands out, and what the controller received and keeps.

#include <limits>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "robot/robot_fixture.h"
#include "sim/subsystems/arc_welding_sim.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {

// Values no command may carry to the arm.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

class ArcWeldingTest : public ConnectedRobotTest {
protected:
    void SetUp() override {
        ConnectedRobotTest::SetUp();
        welding_ = std::make_unique<ArcWelding>(robot_->arcWelding());
    }
    void TearDown() override {
        welding_.reset();
        ConnectedRobotTest::TearDown();
    }

    tandu::sim::ArcWeldingState& controller() { return sim_->extension<tandu::sim::ArcWeldingState>(); }

    // Every request whose key starts with "arc_weld".
    std::size_t weldingRequests() const {
        std::size_t count = 0;
        for (const auto& request : sim_->requests()) count += request.key.rfind("arc_weld", 0) == 0 ? 1 : 0;
        return count;
    }
    // The last request of `key`: its verb and payload; a null message when none came.
    tandu::sim::Request last(const std::string& key) const {
        const auto requests = sim_->requests(key);
        return requests.empty() ? tandu::sim::Request{} : requests.back();
    }

    std::string log() { return robotLog(sim_->options().identity.id); }

    ArcWelding& welding() { return *welding_; }

    std::unique_ptr<ArcWelding> welding_;
    std::error_code ec_;
};

// The compact text of a value: types show (1 is an integer, 1.0 a real).
inline std::string compact(const Json::Value& value) {
    Json::FastWriter writer;
    std::string text = writer.write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

inline Json::Value parseJson(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

// `text` as the library would write it: compares with compact(sent value).
inline std::string golden(const std::string& text) { return compact(parseJson(text)); }

}  // namespace qorvex::testing
