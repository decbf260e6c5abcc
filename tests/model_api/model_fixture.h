#pragma once

// Model tests: a simulated controller of a given robot type, a command
// channel connected to it, and independent oracles for the local model (the
// simulated arm rebuilt as KDL chains, finite differences).

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <kdl/frames.hpp>

#include "model_api/model_probe.h"
#include "modelling/dynamics/arm_descriptions.h"
#include "network/xservice.h"
#include "robot/robot_class_fixture.h"
#include "sim/arm/model_sim.h"
#include "tanduSDK/model.h"

namespace qorvex::testing {

struct ArmType {
    const char* name;  // the controller's robot type
    int joints;
};

class ModelTest : public RobotClassTest {
protected:
    // Messages in English; no robot is built to choose the language.
    void SetUp() override {
        RobotClassTest::SetUp();
        language_ = internal::LangIndex.exchange(1);
    }
    // A controller of robot type `type` with `joints` axes, and a channel to it.
    void start(const std::string& type, int joints, const char* workType = "cobot") {
        tandu::sim::SimOptions options;
        options.identity.type = type;
        options.identity.jointNum = joints;
        options.identity.workType = workType;
        sim_ = startSim(options);
        service_ = std::make_shared<XService>(internal::testing::testTimeouts());
        service_->config(sim_->address(), 6666);
        std::error_code ec;
        service_->start(ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        service_.reset();
        sim_.reset();
        internal::LangIndex = language_;
        RobotClassTest::TearDown();
    }

    // The channel's request time-out for the next request: a short one when
    // it goes unanswered on purpose, else the usual.
    void expectAnswer(bool answered) {
        internal::testing::changeTimeouts(*service_, [answered](internal::Timeouts& t) {
            t.request = answered ? internal::testing::testTimeouts().request : std::chrono::milliseconds(200);
        });
    }

    template <unsigned short N>
    VelmoModel<N> localModel(const std::string& type) {
        Info info;
        info.type = type;
        info.joint_num = N;
        return VelmoModel<N>(service_, info);
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::shared_ptr<XService> service_;
    int language_ = 0;
};

template <std::size_t N>
std::array<double, N> arrayOf(const std::vector<double>& v) {
    std::array<double, N> a{};
    for (std::size_t i = 0; i < N && i < v.size(); ++i) a[i] = v[i];
    return a;
}

inline KDL::Frame frameOf(const std::array<double, 16>& p) {
    return KDL::Frame(KDL::Rotation(p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10]),
                      KDL::Vector(p[3], p[7], p[11]));
}

inline std::array<double, 16> arrayOf(const KDL::Frame& f) {
    return {f.M(0, 0), f.M(0, 1), f.M(0, 2), f.p.x(), f.M(1, 0), f.M(1, 1), f.M(1, 2), f.p.y(),
            f.M(2, 0), f.M(2, 1), f.M(2, 2), f.p.z(), 0,         0,         0,         1};
}

// Largest difference of position (m) and rotation matrix entries.
inline double poseError(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    double e = 0;
    for (std::size_t i = 0; i < 12; ++i) e = std::max(e, std::fabs(a[i] - b[i]));
    return e;
}

}  // namespace qorvex::testing
