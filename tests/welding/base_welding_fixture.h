#pragma once

// The weaving, laser-tracking and weld-offset service against a simulated
// controller: a connected robot, the service it hands out, and what the
// controller received and keeps.

#include <memory>
#include <string>

#include "sim/subsystems/base_welding_sim.h"
#include "tanduSDK/welding.h"
#include "welding_fixture.h"

namespace qorvex::testing {

// Tracking parameters the controller accepts, at the ends of their ranges
// where they have two.
inline LaserTrackParams acceptedTrackParams(const char* coordFeature = "yz") {
    LaserTrackParams p;
    p.vmax = 1;
    p.amax = 2;
    p.jmax = 3;
    p.filter1 = 10;
    p.filter2 = 1;
    p.filter3 = 0;
    p.delay_time = 0;
    p.cycle_time = 0.5;
    p.y_dir = true;
    p.y_max = 4;
    p.z_dir = false;
    p.z_max = 0;
    p.coord_feature = coordFeature;
    return p;
}

class BaseWeldingTest : public ConnectedRobotTest {
protected:
    void SetUp() override {
        ConnectedRobotTest::SetUp();
        welding_ = std::make_unique<BaseWelding>(robot_->welding());
        sim_->clearRequests();
    }
    void TearDown() override {
        welding_.reset();
        ConnectedRobotTest::TearDown();
    }

    tandu::sim::BaseWeldingState& controller() { return sim_->extension<tandu::sim::BaseWeldingState>(); }

    // Requests other than the event watches the robot sends on connecting.
    std::size_t operationRequests() const {
        std::size_t count = 0;
        for (const auto& request : sim_->requests()) count += request.verb != "w" ? 1 : 0;
        return count;
    }

    std::string log() { return robotLog(sim_->options().identity.id); }

    BaseWelding& welding() { return *welding_; }

    std::unique_ptr<BaseWelding> welding_;
    std::error_code ec_;
};

}  // namespace qorvex::testing
