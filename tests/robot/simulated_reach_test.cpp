// Queued Cartesian moves against the simulated robot of each model: a target
// the arm reaches is carried out, one it cannot reach is answered as a
// controller answers it, with the kinematics error reaching the program
// through its execution feedback, the queue stopped and the arm still.

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "robot_class_fixture.h"
#include "rt/rt_fixture.h"
#include "sim/joint_limits.h"
#include "sim/motion_sim.h"
#include "sim/robot_state.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;

// What the execution feedback told the program, per command.
class ExecutionLog {
public:
    struct Report {
        std::string command;
        std::error_code error;
        bool reached = false;
    };

    void add(const EventInfo& info) {
        Report report;
        report.command = value<std::string>(info, "cmdID");
        report.error = value<std::error_code>(info, "error");
        report.reached = value<bool>(info, "reachTarget");
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(report);
        changed_.notify_all();
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.clear();
    }

    // The first report of `command` that ends it (reached or failed).
    std::optional<Report> waitForEnd(const std::string& command) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Report> found;
        changed_.wait_for(lock, kStallDeadline, [&] {
            for (const Report& r : reports_) {
                if (r.command == command && (r.reached || r.error)) found = r;
            }
            return found.has_value();
        });
        return found;
    }

private:
    template <class T>
    static T value(const EventInfo& info, const char* key) {
        const auto found = info.find(key);
        const T* v = found == info.end() ? nullptr : std::any_cast<T>(&found->second);
        return v ? *v : T{};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

using RobotMaker = std::function<std::unique_ptr<BaseRobot>(const std::string& address, const std::string& local)>;

template <class Robot>
RobotMaker maker() {
    return [](const std::string& address, const std::string& local) { return std::make_unique<Robot>(address, local); };
}

const std::map<std::string, RobotMaker>& robotClasses() {
    static const std::map<std::string, RobotMaker> classes{
        {"VelmoRobot", maker<VelmoRobot>()},
        {"VelmoKv5Robot", maker<VelmoKv5Robot>()},
        {"VelmoHnProRobot", maker<VelmoHnProRobot>()},
        {"StandardRobot", maker<StandardRobot>()},
        {"QDX3Robot",
         [](const std::string& address, const std::string&) { return std::make_unique<QDX3Robot>(address); }},
        {"QDX4Robot",
         [](const std::string& address, const std::string&) { return std::make_unique<QDX4Robot>(address); }},
    };
    return classes;
}

class SimulatedReach : public RobotClassTest {
protected:
    void connect(const std::string& robotClass) {
        robot_.reset();
        log_.clear();
        sim_ = startModel(robotClass);
        robot_ = robotClasses().at(robotClass)(sim_->address(), localAddressFor(*sim_));
        std::error_code ec = readyForQueuedMoves(*robot_);
        ASSERT_FALSE(ec) << ec.message();
        robot_->setEventWatcher(
            Event::moveExecution, [this](const EventInfo& info) { log_.add(info); }, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        robot_.reset();
        sim_.reset();
    }

    // Queues `commands` (one call each) and starts them; the id of each.
    // The queue is paused first: one still running from the last start
    // would take each command as it arrives, before the next one is queued.
    template <class... Commands>
    std::vector<std::string> run(const Commands&... commands) {
        std::vector<std::string> ids;
        std::error_code ec;
        robot_->stop(ec);
        EXPECT_FALSE(ec) << ec.message();
        auto append = [&](const auto& command) {
            std::string id;
            robot_->moveAppend(command, id, ec);
            EXPECT_FALSE(ec) << ec.message();
            ids.push_back(id);
        };
        (append(commands), ...);
        robot_->moveStart(ec);
        EXPECT_FALSE(ec) << ec.message();
        return ids;
    }

    std::vector<double> joints() { return state(*sim_).values().jointPos; }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<BaseRobot> robot_;
    ExecutionLog log_;
};

CartesianPosition shifted(const std::array<double, 6>& pose, double dx, double dz) {
    std::array<double, 6> out = pose;
    out[0] += dx;
    out[2] += dz;
    return CartesianPosition(out);
}

// From a pose the arm reached by a joint move, a linear or circular move
// straight up: carried out when the arm reaches its target (the flange ends
// there; the rotation is held by the same kinematics), else answered with the kinematics error (-32) through the
// execution feedback, the queue stopped (a move queued after it does not
// run) and the joints where they were. The 5-axis arm cannot keep its
// flange's orientation while it rises.
TEST_F(SimulatedReach, AQueuedCartesianMoveIsCarriedOutOrReportedUnreachable) {
    struct Case {
        const char* robotClass;
        std::vector<double> joints;                 // a joint move's target, then
        std::optional<std::array<double, 6>> pose;  // a Cartesian joint move's, when given
        bool circular;
        double rise;  // m, straight up
        bool reachable;
    };
    const std::array<double, 6> down{0.5, 0.0, 0.5, 3.14159, 0.0, 0.0};
    const std::array<double, 6> turned{0.45, 0.10, 0.40, 3.14159, 0.0, 1.5708};
    const std::vector<double> bent{0.1, 0.5, 1.0, 0.3, 1.2, 0.2, 0.4};
    const std::vector<Case> cases{
        {"VelmoRobot", bent, down, false, 0.02, true},
        {"VelmoRobot", bent, down, true, 0.02, true},
        {"StandardRobot", bent, down, true, 0.02, true},
        {"VelmoHnProRobot", bent, turned, false, 0.02, true},
        {"VelmoHnProRobot", bent, turned, true, 0.02, true},
        {"VelmoKv5Robot", bent, std::nullopt, false, 0.02, false},
        {"VelmoKv5Robot", bent, std::nullopt, true, 0.02, false},
        {"VelmoRobot", bent, down, false, 5.0, false},
        {"StandardRobot", bent, down, true, 5.0, false},
        {"VelmoHnProRobot", bent, turned, false, 5.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.robotClass) + (c.circular ? " MoveC " : " MoveL ") + std::to_string(c.rise));
        connect(c.robotClass);
        const std::size_t axes = joints().size();
        const std::vector<double> bentJoints(c.joints.begin(), c.joints.begin() + static_cast<long>(axes));
        auto ids = run(MoveAbsJCommand(JointPosition(bentJoints), 500, 0));
        auto end = log_.waitForEnd(ids.back());
        ASSERT_TRUE(end && end->reached && !end->error);
        if (c.pose) {
            ids = run(MoveJCommand(CartesianPosition(*c.pose), 500, 0));
            end = log_.waitForEnd(ids.back());
            ASSERT_TRUE(end && end->reached && !end->error);
        }
        const std::vector<double> before = joints();
        const std::array<double, 6> from = flangePose(*sim_, before);
        const CartesianPosition target = shifted(from, 0.0, c.rise);
        const CartesianPosition aux = shifted(from, 0.01, c.rise / 2);
        std::vector<double> elsewhere = before;
        elsewhere[0] += 0.3;
        const MoveAbsJCommand after(JointPosition(elsewhere), 500, 0);
        const auto rise = [&](const auto&... more) {
            return c.circular ? run(MoveCCommand(target, aux, 200, 0), more...)
                              : run(MoveLCommand(target, 200, 0), more...);
        };
        ids = c.reachable ? rise() : rise(after);

        end = log_.waitForEnd(ids.front());
        ASSERT_TRUE(end) << "no answer to the move";
        if (c.reachable) {
            EXPECT_TRUE(end->reached);
            EXPECT_FALSE(end->error) << end->error.message();
            const std::array<double, 6> reached = flangePose(*sim_, joints());
            for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(reached[i], target.trans[i], 1e-6) << i;
            continue;
        }
        EXPECT_FALSE(end->reached);
        EXPECT_EQ(end->error.value(), -32) << end->error.message();
        const auto motion = sim_->extension<tandu::sim::MotionSim>().values();
        EXPECT_FALSE(motion.running);
        EXPECT_TRUE(motion.pending.empty());
        EXPECT_EQ(joints(), before);
        EXPECT_EQ(state(*sim_).values().state, "idle");
    }
}

// Every model keeps its arm inside the joints' ranges: a MoveAbsJ past
// them is refused with the error of a target over the limits (-34), the
// queue stopped and the joints where they were; a pose the arm reaches
// nearest with a joint past its range is reached a turn of that joint away,
// inside; a pose reached only past the ranges (the soft limits switched on
// as a box about the joints, the pose turned a radian about the base) is
// refused as the MoveAbsJ is.
TEST_F(SimulatedReach, TargetsPastTheJointLimitsAreReachedInsideThemOrRefused) {
    for (const char* robotClass :
         {"VelmoRobot", "VelmoKv5Robot", "VelmoHnProRobot", "StandardRobot", "QDX3Robot", "QDX4Robot"}) {
        SCOPED_TRACE(robotClass);
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::size_t axes = joints().size();
        const std::vector<double> bent{0.1, 0.5, 1.0, 0.3, 1.2, 0.2, 0.4};
        std::vector<double> near(bent.begin(), bent.begin() + static_cast<long>(axes));
        near[0] = ranges.upper[0] - 0.1;
        auto ids = run(MoveAbsJCommand(JointPosition(near), 500, 0));
        auto end = log_.waitForEnd(ids.back());
        ASSERT_TRUE(end && end->reached && !end->error);

        const auto expectRefused = [&](const std::optional<ExecutionLog::Report>& report,
                                       const std::vector<double>& stood) {
            ASSERT_TRUE(report) << "no answer to the move";
            EXPECT_FALSE(report->reached);
            EXPECT_EQ(report->error.value(), -34) << report->error.message();
            const auto motion = sim_->extension<tandu::sim::MotionSim>().values();
            EXPECT_FALSE(motion.running);
            EXPECT_TRUE(motion.pending.empty());
            EXPECT_EQ(joints(), stood);
        };
        std::vector<double> past = near;
        past[0] = ranges.upper[0] + 0.4;
        std::vector<double> elsewhere = near;
        elsewhere[0] -= 0.3;
        ids = run(MoveAbsJCommand(JointPosition(past), 500, 0), MoveAbsJCommand(JointPosition(elsewhere), 500, 0));
        expectRefused(log_.waitForEnd(ids.front()), near);

        const std::array<double, 6> pose = flangePose(*sim_, past);
        ids = run(MoveJCommand(CartesianPosition(pose), 500, 0));
        end = log_.waitForEnd(ids.back());
        ASSERT_TRUE(end && end->reached && !end->error) << (end ? end->error.message() : "no answer");
        const std::vector<double> reached = joints();
        EXPECT_FALSE(ranges.outside(reached)) << reached[0];
        const std::array<double, 6> at = flangePose(*sim_, reached);
        for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(at[i], pose[i], 1e-6) << i;

        classState(*sim_).change([&](tandu::sim::RobotClassValues& v) {
            v.softLimitEnabled = true;
            for (std::size_t i = 0; i < axes; ++i) {
                v.softLower[i] = reached[i] - 0.02;
                v.softUpper[i] = reached[i] + 0.02;
            }
        });
        std::vector<double> turned = reached;
        turned[0] += reached[0] < 0 ? 1.0 : -1.0;
        elsewhere = reached;
        elsewhere[1] += 0.01;
        ids = run(MoveJCommand(CartesianPosition(flangePose(*sim_, turned)), 500, 0),
                  MoveAbsJCommand(JointPosition(elsewhere), 500, 0));
        expectRefused(log_.waitForEnd(ids.front()), reached);
    }
}

}  // namespace
}  // namespace qorvex::testing
