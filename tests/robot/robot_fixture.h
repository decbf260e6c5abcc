#pragma once

// A minimal concrete robot over BaseRobot and a fixture that runs each test
// in a temporary working directory (the robot writes its logs there) against
// a simulated controller on an address of its own.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "robot_impl/robot_impl.h"
#include "scratch_directory.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/robot.h"
#include "test_timeouts.h"
#include "udp/data_receiver.h"

namespace qorvex::testing {

namespace fs = std::filesystem;

// The deadline of a wait for what must happen; only a stall reaches it.
using internal::testing::kStallDeadline;

// The implementation object of any robot, robot classes included.
inline BaseRobot::Impl& implOf(BaseRobot& robot) {
    struct Reach : BaseRobot {
        using BaseRobot::impl_;
    };
    return *(robot.*(&Reach::impl_));
}

// Changes some of a robot's time-outs; the robot passes them on to its
// channels, state receiver and motion controllers.
template <class Change>
void changeTimeouts(BaseRobot& robot, Change change) {
    internal::testing::changeTimeouts(implOf(robot), change);
}

// Gives a robot the tests' time-outs (internal::testing::testTimeouts).
inline void useTestTimeouts(BaseRobot& robot) {
    changeTimeouts(robot, [](internal::Timeouts& t) { t = internal::testing::testTimeouts(); });
}

// Stands in for the robot classes: a 7-axis collaborative arm unless told
// otherwise, with the time-outs of the tests unless given others.
class TestRobot : public BaseRobot {
public:
    explicit TestRobot(WorkType workType = WorkType::collaborative, unsigned short dof = 7,
                       const internal::Timeouts& timeouts = internal::testing::testTimeouts())
        : workType_(workType), dof_(dof) {
        impl_->setTimeouts(timeouts);
    }
    void connect(const std::string& remote, const std::string& local = "") {
        impl_->connect(remote, local, workType_, dof_);
    }
    void connect(std::error_code& ec) { impl_->connect(workType_, dof_, ec); }
    Impl& impl() { return *impl_; }

private:
    WorkType workType_;
    unsigned short dof_;
};

// Whether `condition` holds before `timeout`; a wait for what must happen
// keeps the default, which only a stall reaches.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kStallDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling interval, not synchronisation
    }
    return true;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under `directory` (recursively) concatenated.
inline std::string readLogs(const fs::path& directory) {
    std::string all;
    if (!fs::exists(directory)) return all;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) all += readFile(entry.path());
    }
    return all;
}

inline void flushAllLogs() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

// The lines a logger writes at `least` or above (error level unless told)
// while this object lives, as their messages ("uid: ... | ..."), one a line.
// Readable while library threads write.
class ErrorLines {
public:
    explicit ErrorLines(std::shared_ptr<spdlog::logger> logger, spdlog::level::level_enum least = spdlog::level::err)
        : logger_(std::move(logger)), sink_(std::make_shared<Sink>()) {
        sink_->set_pattern("%v");
        sink_->set_level(least);
        logger_->sinks().push_back(sink_);
    }
    ~ErrorLines() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    std::string text() const { return sink_->text(); }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard<std::mutex> lock(mutex_);
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t line;
            formatter_->format(msg, line);
            text_.append(line.data(), line.size());
        }
        void flush_() override {}

    private:
        std::string text_;
    };

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
};

class TempWorkDir {
public:
    TempWorkDir() {
        path_ = scratch_directory::make("tandu-robot-");
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~TempWorkDir() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

    // Makes the directory `name` (UTF-8, as the library's file names are)
    // below this one, enters it and returns it.
    fs::path enter(const std::string& name) {
        const fs::path sub = path_ / fs::u8path(name);
        fs::create_directories(sub);
        fs::current_path(sub);
        return sub;
    }

    // Makes a directory below this one whose path is longer than 300 bytes,
    // enters it and returns it.
    fs::path enterLongPath() {
        fs::path deep = path_;
        while (deep.string().size() <= 300) deep /= std::string(100, 'd');
        fs::create_directories(deep);
        fs::current_path(deep);
        return deep;
    }

private:
    fs::path path_;
    fs::path previous_;
};

class RobotTest : public ::testing::Test {
protected:
    std::unique_ptr<tandu::sim::SimController> startSim() { return tandu::sim::SimController::startOnFreeAddress(); }
    std::unique_ptr<tandu::sim::SimController> startSim(tandu::sim::SimOptions options) {
        return tandu::sim::SimController::startOnFreeAddress(std::move(options));
    }
    tandu::sim::RobotState& state(tandu::sim::SimController& sim) { return sim.extension<tandu::sim::RobotState>(); }
    // Stands the simulated robot powered, as a program leaves it before its
    // moves: for tests of what the library sends, which power it on no
    // other way.
    static void standPowered(tandu::sim::SimController& sim) {
        sim.extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) { v.power = "on"; });
    }
    // Puts `robot` where queued moves run: non-real-time motion mode,
    // automatic, powered. The first refusal, if any.
    static std::error_code readyForQueuedMoves(BaseRobot& robot) {
        std::error_code ec;
        robot.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
        if (!ec) robot.setOperateMode(OperateMode::automatic, ec);
        if (!ec) robot.setPowerState(true, ec);
        return ec;
    }
    // The flange of the simulator's arm at `joints` (any indexable list),
    // by its own forward kinematics.
    template <class Joints = std::vector<double>>
    KDL::Frame flangeFrame(tandu::sim::SimController& sim, const Joints& joints) {
        auto& kinematics = sim.extension<tandu::sim::ArmKinematics>();
        KDL::JntArray q(kinematics.joints());
        for (unsigned i = 0; i < q.rows() && i < joints.size(); ++i) q(i) = joints[i];
        return kinematics.flange(q);
    }
    // The same as trans and RPY.
    template <class Joints = std::vector<double>>
    std::array<double, 6> flangePose(tandu::sim::SimController& sim, const Joints& joints) {
        const KDL::Frame f = flangeFrame(sim, joints);
        std::array<double, 6> pose{f.p.x(), f.p.y(), f.p.z()};
        f.M.GetRPY(pose[3], pose[4], pose[5]);
        return pose;
    }
    // The same as a row-major homogeneous matrix, as real-time commands carry it.
    template <class Joints = std::vector<double>>
    std::array<double, 16> flangeMatrix(tandu::sim::SimController& sim, const Joints& joints) {
        const KDL::Frame f = flangeFrame(sim, joints);
        std::array<double, 16> pose{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) pose[static_cast<std::size_t>(4 * r + c)] = f.M(r, c);
            pose[static_cast<std::size_t>(4 * r + 3)] = f.p(r);
        }
        pose[15] = 1.0;
        return pose;
    }

    // The robot's own log (all its daily files) under the default directory.
    std::string robotLog(const std::string& id) {
        flushAllLogs();
        return readLogs(dir_.path() / "_qorvex_log_" / id);
    }

    TempWorkDir dir_;
};

// A robot already connected to a simulated controller of its own.
class ConnectedRobotTest : public RobotTest {
protected:
    void SetUp() override {
        sim_ = startSim();
        robot_ = std::make_unique<TestRobot>();
        robot_->connect(sim_->address());
    }
    void TearDown() override {
        robot_.reset();
        sim_.reset();
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<TestRobot> robot_;
};

}  // namespace qorvex::testing
