// Queued Cartesian moves against the simulated robot of each model: a target
// the arm reaches is carried out, one it cannot reach is answered as a
// controller answers it, with the kinematics error reaching the program
// through its execution feedback, the queue stopped and the arm still. And
// the controller's rules for motion on each model: power, operating mode,
// jogs, inverse kinematics inside the joints' ranges.

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loopback_source.h"
#include "robot_class_fixture.h"
#include "rt/rt_fixture.h"
#include "sim/arm/joint_limits.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/path_recording.h"
#include "sim/arm/robot_motion.h"
#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/server/udp_sim.h"
#include "sim/tests/raw_client.h"
#include "tanduSDK/arc_welding.h"
#include "udp/udp_peer.h"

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
                if (r.command == command && (r.reached || r.error)) {
                    found = r;
                    break;
                }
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

// Every state packet the simulated controller publishes while it runs,
// received on a socket of its own: the joints ("q_m") of each and its "ts",
// which counts the publisher's 1 ms deadlines.
class PacketWatch {
public:
    struct Packet {
        std::uint64_t ts = 0;
        std::vector<double> joints;
    };

    PacketWatch(tandu::sim::SimController& sim, const std::string& local, std::size_t axes)
        : udp_(sim.extension<tandu::sim::UdpSim>()), peer_(local, 0), axes_(axes) {
        EXPECT_TRUE(udp_.setOutputFields({"q_m"}));
        const tandu::sim::UdpValues values = udp_.values();
        for (const auto& slot : values.layout->slots()) {
            if (slot.name == "q_m") break;
            jointsAt_ += slot.bytes.size();
        }
        udp_.change([&](tandu::sim::UdpValues& v) {
            v.clientAddress = local;
            v.statePort = peer_.port();
        });
        receiver_ = std::thread([this] {
            std::string bytes;
            while (!stop_) {
                if (!peer_.receive(bytes, std::chrono::milliseconds(50)) || bytes.size() < jointsAt_ + 8 * axes_)
                    continue;
                Packet packet;
                std::memcpy(&packet.ts, bytes.data(), 8);
                packet.joints.resize(axes_);
                std::memcpy(packet.joints.data(), bytes.data() + jointsAt_, 8 * axes_);
                std::lock_guard<std::mutex> lock(mutex_);
                packets_.push_back(std::move(packet));
            }
        });
        EXPECT_TRUE(udp_.startPublishing(std::chrono::milliseconds(1)));
    }
    ~PacketWatch() {
        udp_.stopPublishing();
        stop_ = true;
        receiver_.join();
    }

    std::vector<Packet> packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    tandu::sim::UdpSim& udp_;
    test::UdpPeer peer_;
    const std::size_t axes_;
    std::size_t jointsAt_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Packet> packets_;
    std::thread receiver_;
};

// Each packet's joints inside `ranges`, and no joint moved further from the
// packet before than its speed takes it in the motion's ticks that can lie
// between them: one per started 4 ms of the time between their sends
// (under Δts + 1 ms: a late send skips the deadlines it missed), and one more.
void expectContinuousInside(const std::vector<PacketWatch::Packet>& packets, const tandu::sim::JointRanges& ranges) {
    const double tick = std::chrono::duration<double>(tandu::sim::RobotMotion::kTick).count();
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const auto& joints = packets[k].joints;
        if (const auto joint = ranges.outside(joints)) {
            ADD_FAILURE() << "packet " << k << " joint " << *joint << " at " << joints[*joint];
            return;
        }
        if (k == 0) continue;
        const double between = static_cast<double>(packets[k].ts - packets[k - 1].ts + 1) * 0.001;
        const double ticks = std::floor(between / tick) + 1;
        if (const auto joint = ranges.tooFast(packets[k - 1].joints, joints, ticks * tick * (1 + 1e-9))) {
            ADD_FAILURE() << "packet " << k << " joint " << *joint << " moved "
                          << joints[*joint] - packets[k - 1].joints[*joint] << " rad in " << between << " s";
            return;
        }
    }
}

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
    void connect(const std::string& robotClass,
                 std::chrono::milliseconds longestMove = tandu::sim::SimOptions().longestMove) {
        robot_.reset();
        log_.clear();
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity(robotClass);
        options.longestMove = longestMove;
        sim_ = startSim(options);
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

    // A queued move the controller refused with `code`: the queue stopped,
    // nothing left in it, and the arm where it `stood`.
    void expectRefused(const std::optional<ExecutionLog::Report>& report, int code, const std::vector<double>& stood) {
        ASSERT_TRUE(report) << "no answer to the move";
        EXPECT_FALSE(report->reached);
        EXPECT_EQ(report->error.value(), code) << report->error.message();
        const auto motion = sim_->extension<tandu::sim::MotionSim>().values();
        EXPECT_FALSE(motion.running);
        EXPECT_TRUE(motion.pending.empty());
        EXPECT_EQ(joints(), stood);
    }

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
        expectRefused(end, -32, before);
        EXPECT_EQ(state(*sim_).values().state, "idle");
    }
}

// Every model keeps its arm inside the joints' ranges: a MoveAbsJ past
// them is refused with the error of a target over the limits (-34), the
// queue stopped and the joints where they were; a pose the arm reaches
// nearest with a joint past its range is reached a turn of that joint away,
// inside; a pose reached only past the ranges (the soft limits switched on
// as a box about the joints, the pose turned a radian about the base) is
// refused as the MoveAbsJ is. Throughout, every state packet shows the
// joints inside their ranges, none faster than its speed.
TEST_F(SimulatedReach, TargetsPastTheJointLimitsAreReachedInsideThemOrRefused) {
    for (const char* robotClass :
         {"VelmoRobot", "VelmoKv5Robot", "VelmoHnProRobot", "StandardRobot", "QDX3Robot", "QDX4Robot"}) {
        SCOPED_TRACE(robotClass);
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::size_t axes = joints().size();
        PacketWatch watch(*sim_, localAddressFor(*sim_), axes);
        const std::vector<double> bent{0.1, 0.5, 1.0, 0.3, 1.2, 0.2, 0.4};
        std::vector<double> byLimit(bent.begin(), bent.begin() + static_cast<long>(axes));
        byLimit[0] = ranges.upper[0] - 0.1;
        auto ids = run(MoveAbsJCommand(JointPosition(byLimit), 500, 0));
        auto end = log_.waitForEnd(ids.back());
        ASSERT_TRUE(end && end->reached && !end->error);

        std::vector<double> past = byLimit;
        past[0] = ranges.upper[0] + 0.4;
        std::vector<double> elsewhere = byLimit;
        elsewhere[0] -= 0.3;
        ids = run(MoveAbsJCommand(JointPosition(past), 500, 0), MoveAbsJCommand(JointPosition(elsewhere), 500, 0));
        expectRefused(log_.waitForEnd(ids.front()), -34, byLimit);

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
        expectRefused(log_.waitForEnd(ids.front()), -34, reached);
        const auto packets = watch.packets();
        EXPECT_GT(packets.size(), 100u);
        expectContinuousInside(packets, ranges);
    }
}

// A jog towards a joint's limit ends by itself: in joint space at the
// limit, and on the 6-axis arms turning the flange about its own z
// (towards its last joint's limit) before any joint passes its range; no
// state packet shows a joint past its range.
TEST_F(SimulatedReach, AJogStopsAtTheJointLimit) {
    for (const char* robotClass :
         {"VelmoRobot", "VelmoKv5Robot", "VelmoHnProRobot", "StandardRobot", "QDX3Robot", "QDX4Robot"}) {
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::size_t axes = joints().size();
        PacketWatch watch(*sim_, localAddressFor(*sim_), axes);
        for (const bool inJoints : {true, false}) {
            SCOPED_TRACE(std::string(robotClass) + (inJoints ? " joint jog" : " flange jog"));
            // The 6-axis arms turn their flange about its z by their last
            // joint alone; a 7-axis arm shares the turn among its joints.
            if (!inJoints && axes != 6) continue;
            const std::size_t joint = inJoints ? 0 : axes - 1;
            std::vector<double> byLimit = joints();
            byLimit[joint] = ranges.upper[joint] - 0.05;
            auto ids = run(MoveAbsJCommand(JointPosition(byLimit), 500, 0));
            const auto end = log_.waitForEnd(ids.back());
            ASSERT_TRUE(end && end->reached && !end->error);
            // Jogs are the manual mode's.
            std::error_code ec;
            robot_->setOperateMode(OperateMode::manual, ec);
            ASSERT_FALSE(ec) << ec.message();
            robot_->startJog(inJoints ? JogOpt::jointSpace : JogOpt::flange, 1.0, 10.0, inJoints ? 0 : 5, true, ec);
            ASSERT_FALSE(ec) << ec.message();
            // Ended by itself: moved, and at rest in the jog state until the
            // stop (one reading of both: the tick that ends the jog writes
            // them together).
            EXPECT_TRUE(waitUntil([&] {
                const tandu::sim::RobotStateValues now = state(*sim_).values();
                return now.state == "jog" && now.jointPos != byLimit;
            })) << joints()[joint];
            EXPECT_FALSE(ranges.outside(joints())) << joints()[joint];
            if (inJoints) {
                EXPECT_EQ(joints()[joint], ranges.upper[joint]);
            } else {
                // Towards the limit, and stopped within a tick's turn of it.
                const double tickTurn = tandu::sim::RobotMotion::kJointSpeed *
                                        std::chrono::duration<double>(tandu::sim::RobotMotion::kTick).count();
                EXPECT_GT(joints()[joint], byLimit[joint]);
                EXPECT_LT(ranges.upper[joint] - joints()[joint], 2 * tickTurn);
            }
            robot_->stop(ec);
            EXPECT_EQ(state(*sim_).values().state, "idle");
            robot_->setOperateMode(OperateMode::automatic, ec);
        }
        expectContinuousInside(watch.packets(), ranges);
    }
}

// ---- the controller's rules for motion -------------------------------------

class SimulatedRules : public SimulatedReach {
protected:
    // One request on a connection of the test's own to the port `port`
    // (the command channel's or the real-time one's framing), and the value
    // of its reply.
    // `id` is another program's own command id, else the next number.
    Json::Value request(unsigned short port, const std::string& key, const Json::Value& param,
                        Json::Value id = Json::Value()) {
        auto& client = port == sim_->options().rtPort ? realtime_ : commands_;
        if (!client || clientSim_ != sim_.get()) {
            commands_.reset();
            realtime_.reset();
            clientSim_ = sim_.get();
            client = std::make_unique<tandu::sim::testing::RawClient>(sim_->address(), port);
        }
        if (id.isNull()) id = ++lastId_;
        Json::Value message(Json::objectValue);
        message["c"][key] = param;
        message["id"] = id;
        client->sendJson(message);
        // Notifications (the queue's feedback) come on the same connection.
        for (;;) {
            Json::Value reply;
            const auto text = client->read();
            if (!text || !Json::Reader().parse(*text, reply)) {
                ADD_FAILURE() << "no reply to " << key;
                return Json::Value();
            }
            if (reply["id"] == id) return reply["c"][key];
        }
    }
    Json::Value command(const std::string& key, const Json::Value& param) {
        return request(sim_->options().commandPort, key, param);
    }
    // Starts a real-time joint motion on the controller's real-time port: the
    // code of its answer.
    int startRealtime() {
        Json::Value mode(Json::objectValue);
        mode["controller"] = "joint_position";
        mode["motion_generator"] = "joint_position";
        EXPECT_EQ(request(sim_->options().rtPort, "mode", mode).asInt(), 0);
        return request(sim_->options().rtPort, "start_move", Json::Value()).get("error", -1).asInt();
    }
    void stopRealtime() { request(sim_->options().rtPort, "stop_move", Json::Value()); }
    // One joint command arriving on the real-time port.
    void commandRealtime(const std::vector<double>& joints) {
        tandu::sim::RtCommandPacket packet;
        packet.type = tandu::sim::RtCommandPacket::Type::joint;
        packet.values = joints;
        packet.values.resize(7, 0.0);
        sim_->extension<tandu::sim::RobotMotion>().realtimeCommand(packet);
    }

    std::unique_ptr<tandu::sim::testing::RawClient> commands_, realtime_;
    const tandu::sim::SimController* clientSim_ = nullptr;
    int lastId_ = 0;
};

const char* const kEveryModel[] = {"VelmoRobot",    "VelmoKv5Robot", "VelmoHnProRobot",
                                   "StandardRobot", "QDX3Robot",     "QDX4Robot"};

// The controller moves the arm only as its rules allow: powered off it
// starts no queued motion, no seam search, no jog and no real-time motion
// (-17), in automatic mode no jog (-16), hand-guided or in real-time control
// (switched by another program) no queued motion, search or jog (-20), and
// the arm stays where it stood, whatever a real-time command asks; powered
// on in manual mode the same calls move it. The operation state shows
// hand-guiding and real-time control while they are on. A state that a
// later rule asks for joins as a row.
TEST_F(SimulatedRules, MotionStartsOnlyWhereTheControllerAllowsIt) {
    enum class Control { queue, handGuiding, realtime };  // what drives the arm, switched on the controller
    struct Case {
        const char* name;
        bool powered;
        OperateMode mode;
        Control control;
        OperationState shown;               // the operation state read while so
        int queued, search, jog, realtime;  // the controller's answer to each start
    };
    const Case cases[] = {
        {"powered off", false, OperateMode::manual, Control::queue, OperationState::idle, -17, -17, -17, -17},
        {"powered off in automatic mode", false, OperateMode::automatic, Control::queue, OperationState::idle, -17, -17,
         -17, -17},
        {"automatic mode", true, OperateMode::automatic, Control::queue, OperationState::idle, 0, 0, -16, 0},
        {"powered in manual mode", true, OperateMode::manual, Control::queue, OperationState::idle, 0, 0, 0, 0},
        {"hand-guided", true, OperateMode::manual, Control::handGuiding, OperationState::drag, -20, -20, -20, 0},
        {"hand-guided powered off", false, OperateMode::manual, Control::handGuiding, OperationState::drag, -17, -17,
         -17, -17},
        {"in real-time control", true, OperateMode::manual, Control::realtime, OperationState::rtControlling, -20, -20,
         -20, 0},
    };
    Json::Value handGuiding(Json::objectValue);
    handGuiding["type"] = 0;
    handGuiding["space"] = 1;
    handGuiding["quick"] = false;
    const auto control = [&](Control c, bool on) {
        if (c == Control::handGuiding) {
            handGuiding["enable"] = on;
            EXPECT_EQ(command("sys.drag", handGuiding).asInt(), 0);
        } else if (c == Control::realtime) {
            EXPECT_EQ(command(on ? "eci.enable" : "eci.disable", Json::Value(Json::objectValue)).asInt(), 0);
        }
    };
    for (const char* robotClass : kEveryModel) {
        connect(robotClass);
        auto& motion = sim_->extension<tandu::sim::MotionSim>();
        ArcWelding welding = robot_->arcWelding();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(robotClass) + ", " + c.name);
            std::error_code ec;
            robot_->setPowerState(c.powered, ec);
            ASSERT_FALSE(ec) << ec.message();
            robot_->setOperateMode(c.mode, ec);
            ASSERT_FALSE(ec) << ec.message();
            control(c.control, true);
            EXPECT_EQ(robot_->operationState(ec), c.shown);

            // Queued motion.
            std::vector<double> stood = joints();
            std::vector<double> target = stood;
            target[0] += 0.05;
            robot_->stop(ec);
            std::string id;
            robot_->moveAppend(MoveAbsJCommand(JointPosition(target), 500, 0), id, ec);
            ASSERT_FALSE(ec) << ec.message();
            robot_->moveStart(ec);
            EXPECT_EQ(ec.value(), c.queued) << ec.message();
            if (c.queued == 0) {
                const auto end = log_.waitForEnd(id);
                EXPECT_TRUE(end && end->reached);
                EXPECT_EQ(joints(), target);
            } else {
                EXPECT_FALSE(motion.values().running);
                EXPECT_EQ(joints(), stood);
                robot_->moveReset(ec);
            }

            // A seam search that starts the motion itself.
            const ArcWelding::LaserSearchCommand search("handeye_1", "search_1",
                                                        CartesianPosition({0.4, 0.1, 0.3, M_PI, 0.0, 0.0}));
            const bool found = std::get<0>(welding.executeLaserSearch(search, true, kStallDeadline, ec));
            EXPECT_EQ(ec.value(), c.search) << ec.message();
            EXPECT_EQ(found, c.search == 0);

            // A jog.
            stood = joints();
            robot_->startJog(JogOpt::jointSpace, 0.5, 10.0, 0, true, ec);
            EXPECT_EQ(ec.value(), c.jog) << ec.message();
            if (c.jog == 0) {
                EXPECT_TRUE(waitUntil([&] { return joints()[0] > stood[0]; }));
            } else {
                EXPECT_FALSE(motion.values().jogging);
                EXPECT_EQ(joints(), stood);
            }
            robot_->stop(ec);

            // Real-time motion, in real-time control.
            robot_->setMotionControlMode(MotionControlMode::RtCommand, ec);
            ASSERT_FALSE(ec) << ec.message();
            stood = joints();
            target = stood;
            target[0] += 0.001;
            EXPECT_EQ(startRealtime(), c.realtime);
            commandRealtime(target);
            EXPECT_EQ(joints(), c.realtime == 0 ? target : stood);
            stopRealtime();
            robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
            ASSERT_FALSE(ec) << ec.message();
            // Out of real-time control, hand-guiding still on shows.
            EXPECT_EQ(robot_->operationState(ec),
                      c.control == Control::handGuiding ? OperationState::drag : OperationState::idle);
            control(c.control, false);
            EXPECT_EQ(robot_->operationState(ec), OperationState::idle);
        }
    }
}

// A change of the robot's state under a motion that the new state no longer
// allows ends that motion, the program learns of it, the arm stays where the
// motion left it, and the program carries on as a controller lets it:
//   - a queued path: the move under way and the move queued after it are
//     each answered through `moveExecution` with the code that now refuses
//     queued motion (-17 powered off, -20 hand-guided or in real-time
//     control), the queue is dropped (a start with the state restored
//     finds nothing to run); a reset and the path queued again run to the
//     end;
//   - a jog ends, the operation state idle (`drag` when hand-guided);
//   - a real-time loop (joints or the flange commanded) powered off, or
//     out of real-time control (switched by another program), ends with
//     the controller's fault (15) raised by the loop; with the state
//     restored, a new motion runs.
// A change that a later rule stops motion on joins as a row.
TEST_F(SimulatedRules, AChangeOfStateEndsTheMotionItNoLongerAllows) {
    enum class Motion { queued, jog, jointLoop, cartesianLoop };
    enum class Change { powerOff, automaticMode, handGuiding, realtimeControl, realtimeControlLeft };
    struct Case {
        const char* name;
        Motion motion;
        Change change;
        int answer;         // a queued path's moves: their error
        const char* fault;  // a real-time loop: the fault it ends with
    };
    const std::map<Change, std::string> stoppedBy{{Change::powerOff, "the motors were switched off"},
                                                  {Change::realtimeControlLeft, "real-time control was switched off"}};
    const Case cases[] = {
        {"a queued path powered off", Motion::queued, Change::powerOff, -17, nullptr},
        {"a queued path hand-guided", Motion::queued, Change::handGuiding, -20, nullptr},
        {"a queued path in real-time control", Motion::queued, Change::realtimeControl, -20, nullptr},
        {"a jog powered off", Motion::jog, Change::powerOff, 0, nullptr},
        {"a jog in automatic mode", Motion::jog, Change::automaticMode, 0, nullptr},
        {"a jog hand-guided", Motion::jog, Change::handGuiding, 0, nullptr},
        {"a real-time joint loop powered off", Motion::jointLoop, Change::powerOff, 0, "(15-"},
        {"a real-time Cartesian loop powered off", Motion::cartesianLoop, Change::powerOff, 0, "(15-"},
        {"a real-time joint loop out of real-time control", Motion::jointLoop, Change::realtimeControlLeft, 0, "(15-"},
        {"a real-time Cartesian loop out of real-time control", Motion::cartesianLoop, Change::realtimeControlLeft, 0,
         "(15-"},
    };
    // A slow move takes its time: the change comes while it is under way.
    connect("VelmoRobot", std::chrono::seconds(20));
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    const auto change = [&](Change c, bool made) {
        std::error_code ec;
        switch (c) {
            case Change::powerOff:
                robot_->setPowerState(!made, ec);
                break;
            case Change::automaticMode:
                robot_->setOperateMode(made ? OperateMode::automatic : OperateMode::manual, ec);
                break;
            case Change::handGuiding: {
                Json::Value guiding(Json::objectValue);
                guiding["enable"] = made;
                guiding["type"] = 0;
                guiding["space"] = 1;
                guiding["quick"] = false;
                EXPECT_EQ(command("sys.drag", guiding).asInt(), 0);
                break;
            }
            case Change::realtimeControl:
            case Change::realtimeControlLeft: {
                // Switched by another program.
                const bool enable = made == (c == Change::realtimeControl);
                EXPECT_EQ(command(enable ? "eci.enable" : "eci.disable", Json::Value(Json::objectValue)).asInt(), 0);
                break;
            }
        }
        EXPECT_FALSE(ec) << ec.message();
    };
    // The joints after a request answered once a tick of the motion's timer
    // would have moved them on.
    const auto settled = [&] {
        std::error_code ec;
        robot_->operationState(ec);
        return joints();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real-time loop needs the controller's state from its own address,
        // which a UDP socket under Wine cannot give (loopback_source).
        const bool loop = c.motion == Motion::jointLoop || c.motion == Motion::cartesianLoop;
        if (loop && loopback_source::lost() != nullptr) continue;
        std::error_code ec;
        robot_->setOperateMode(OperateMode::manual, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::vector<double> start = joints();

        if (c.motion == Motion::queued) {
            // Joint 0 a radian on, towards the middle of its range, in over
            // 13 s (a twentieth of its speed); then joint 1.
            std::vector<double> first = start, second = start;
            first[0] += start[0] > 0 ? -1.0 : 1.0;
            second[0] = first[0];
            second[1] += 0.1;
            MoveAbsJCommand slow(JointPosition(first), 50, 0);
            slow.jointSpeed = 0.05;
            const auto ids = run(slow, MoveAbsJCommand(JointPosition(second), 50, 0));
            ASSERT_TRUE(waitUntil([&] { return std::abs(joints()[0] - start[0]) > 0.01; }));
            change(c.change, true);
            const std::vector<double> halted = joints();
            for (const std::string& id : ids) {
                const auto end = log_.waitForEnd(id);
                EXPECT_TRUE(end) << id << " never answered";
                EXPECT_FALSE(end && end->reached) << id;
                EXPECT_EQ(end ? end->error.value() : 0, c.answer) << id;
            }
            EXPECT_FALSE(motion.values().running);
            EXPECT_TRUE(motion.values().pending.empty());
            EXPECT_LT(std::abs(halted[0] - start[0]), 1.0);
            EXPECT_EQ(settled(), halted);

            change(c.change, false);
            EXPECT_EQ(settled(), halted) << "the path went on by itself";
            robot_->moveStart(ec);
            EXPECT_EQ(ec.value(), 768) << "the path was kept: " << ec.message();
            robot_->moveReset(ec);
            ASSERT_FALSE(ec) << ec.message();
            const auto again = run(MoveAbsJCommand(JointPosition(second), 50, 0));
            const auto end = log_.waitForEnd(again.back());
            EXPECT_TRUE(end && end->reached && !end->error) << (end ? end->error.message() : "no answer");
            EXPECT_EQ(joints(), second);
        } else if (c.motion == Motion::jog) {
            robot_->startJog(JogOpt::jointSpace, 0.1, 90.0, 1, true, ec);
            ASSERT_FALSE(ec) << ec.message();
            ASSERT_TRUE(waitUntil([&] { return joints()[1] > start[1]; }));
            change(c.change, true);
            const std::vector<double> halted = joints();
            EXPECT_FALSE(motion.values().jogging);
            EXPECT_EQ(settled(), halted);
            EXPECT_EQ(state(*sim_).values().state, c.change == Change::handGuiding ? "drag" : "idle");
            change(c.change, false);
            robot_->stop(ec);
            EXPECT_EQ(settled(), halted);
        } else {
            robot_->setMotionControlMode(MotionControlMode::RtCommand, ec);
            ASSERT_FALSE(ec) << ec.message();
            auto rt = dynamic_cast<VelmoRobot&>(*robot_).getRtMotionController().lock();
            ASSERT_TRUE(rt);
            // Joint 0 at a sixth of its speed towards 0.9 rad on, or the
            // flange held where it stands, until the fault or a stall ends
            // the loop.
            const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
            auto& udp = sim_->extension<tandu::sim::UdpSim>();
            const auto commands = [&] {
                return udp.read([](const tandu::sim::UdpValues& v) { return v.commands.size(); });
            };
            const std::size_t received = commands();
            // Read by the loop's callback until the loop ends, below.
            int k = 0;
            const std::array<double, 16> here = flangeMatrix(*sim_, start);
            if (c.motion == Motion::jointLoop) {
                rt->startMove(RtControllerMode::jointPosition);
                rt->setControlLoop<JointPosition>([&] {
                    std::vector<double> q = start;
                    q[0] += std::min(0.0005 * ++k, 0.9);
                    JointPosition command(q);
                    if (std::chrono::steady_clock::now() > deadline) command.setFinished();
                    return command;
                });
            } else {
                rt->startMove(RtControllerMode::cartesianPosition);
                rt->setControlLoop<CartesianPosition>([&] {
                    ++k;
                    CartesianPosition command(here);
                    if (std::chrono::steady_clock::now() > deadline) command.setFinished();
                    return command;
                });
            }
            std::string what = "the loop ended without a fault";
            std::thread loop([&] {
                try {
                    rt->startLoop(true);
                } catch (const RealtimeMotionException& e) {
                    what = e.what();
                }
            });
            EXPECT_TRUE(waitUntil([&] { return commands() > received + 20; }));
            change(c.change, true);
            loop.join();
            EXPECT_NE(what.find(c.fault), std::string::npos) << what;
            const tandu::sim::RtControlValues realtime = sim_->extension<tandu::sim::RtControlSim>().values();
            EXPECT_FALSE(realtime.moving);
            EXPECT_EQ(realtime.stoppedBy, stoppedBy.at(c.change));
            const std::vector<double> stood = joints();
            if (c.motion == Motion::jointLoop) {
                EXPECT_LT(stood[0], start[0] + 0.9);
            }

            // Powered on again, a new motion holds the arm where it stands.
            change(c.change, false);
            int held = 0;
            rt->startMove(RtControllerMode::jointPosition);
            rt->setControlLoop<JointPosition>([&] {
                JointPosition command(stood);
                if (++held > 100) command.setFinished();
                return command;
            });
            EXPECT_NO_THROW(rt->startLoop(true));
            EXPECT_EQ(joints(), stood);
            rt.reset();
            robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        robot_->setPowerState(true, ec);
    }
}

// A queued move the controller cannot carry out stops its queue, and every
// command dropped with it is answered, whichever program queued it: each
// move queued after it gets the failure's error through `moveExecution`,
// none is left waiting. The moves before it are reached, and the arm stands
// where they left it. Another program on the same controller queues into
// the same queue, under ids of its own.
TEST_F(SimulatedRules, EveryMoveTheQueueDropsIsAnswered) {
    enum class By { thisProgram, anotherProgram };
    struct Case {
        const char* name;
        By by;
        bool outOfReach;  // else a joint past its range
        int code;         // the error the failure and the moves after it get
    };
    const Case cases[] = {
        {"a move of its own out of reach", By::thisProgram, true, -32},
        {"a move of its own past a joint's range", By::thisProgram, false, -34},
        {"another program's move past a joint's range", By::anotherProgram, false, -34},
    };
    connect("VelmoRobot");
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        robot_->moveReset(ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::vector<double> start = joints();
        std::vector<std::vector<double>> targets;
        for (int k = 1; k <= 5; ++k) {
            targets.push_back(start);
            targets.back()[0] += 0.02 * k * (start[0] > 0 ? -1 : 1);
        }
        std::vector<std::string> ids;
        const auto append = [&](const auto& command) {
            std::string id;
            robot_->moveAppend(command, id, ec);
            EXPECT_FALSE(ec) << ec.message();
            ids.push_back(id);
        };
        const std::size_t received = motion.values().received.size();
        append(MoveAbsJCommand(JointPosition(targets[0]), 500, 0));
        append(MoveAbsJCommand(JointPosition(targets[1]), 500, 0));
        ASSERT_TRUE(motion.waitForReceived(received + 2, kStallDeadline));
        std::vector<double> pastRange = targets[1];
        pastRange[1] = 4.0;
        if (c.by == By::anotherProgram) {
            // Numbered as that program numbers its own, not as this one does.
            Json::Value point(Json::objectValue);
            for (double q : pastRange) point["point"].append(q);
            Json::Value path(Json::objectValue);
            path["path"].append(point);
            EXPECT_EQ(request(sim_->options().commandPort, "move.j", path, "absj#0").asInt(), 0);
        } else if (c.outOfReach) {
            append(MoveJCommand(CartesianPosition({5.0, 0.0, 0.5, M_PI, 0.0, 0.0}), 500, 0));
        } else {
            append(MoveAbsJCommand(JointPosition(pastRange), 500, 0));
        }
        const std::size_t before = ids.size();
        for (std::size_t k = 2; k < targets.size(); ++k) append(MoveAbsJCommand(JointPosition(targets[k]), 500, 0));
        ASSERT_TRUE(motion.waitForReceived(received + 6, kStallDeadline));
        robot_->moveStart(ec);
        ASSERT_FALSE(ec) << ec.message();

        for (std::size_t k = 0; k < ids.size(); ++k) {
            const auto end = log_.waitForEnd(ids[k]);
            ASSERT_TRUE(end) << ids[k] << " never answered";
            if (k < 2) {
                EXPECT_TRUE(end->reached && !end->error) << ids[k] << ": " << end->error.message();
            } else {
                EXPECT_FALSE(end->reached) << ids[k];
                EXPECT_EQ(end->error.value(), c.code) << ids[k] << (k < before ? " (the failure)" : "");
            }
        }
        EXPECT_EQ(joints(), targets[1]);
        const tandu::sim::MotionValues queue = motion.values();
        EXPECT_FALSE(queue.running);
        EXPECT_TRUE(queue.pending.empty());
    }
}

// A path is recorded as the arm moved between a start and a stop, both at
// rest, and saved with the motors on; the controller refuses the rest with
// its codes: a recording in which the arm never moved is too short (-337),
// one started or stopped while the arm moves does not start or end at rest
// (-340, -341), nothing is cached after a refused stop (a save: -352), and
// a save with the motors off is refused (-342). A saved path replayed takes
// the arm along it, to where the recording ended; a path never saved is
// not found (-60511) and the arm stays.
TEST_F(SimulatedRules, APathIsRecordedAndReplayedAsTheControllerAllows) {
    struct Case {
        const char* name;
        bool movingAtStart, movedWhileRecording, movingAtStop, motorsOffAtSave;
        int start, stop, save;  // the controller's answers
    };
    const Case cases[] = {
        {"stopped at once", false, false, false, false, 0, -337, -352},
        {"the arm moved while recording", false, true, false, false, 0, 0, 0},
        {"started while the arm moves", true, false, false, false, -340, -1, -352},
        {"stopped while the arm moves", false, true, true, false, 0, -341, -352},
        {"saved with the motors off", false, true, false, true, 0, 0, -342},
    };
    connect("VelmoRobot", std::chrono::seconds(20));
    auto& cobot = dynamic_cast<VelmoRobot&>(*robot_);
    auto& recording = sim_->extension<tandu::sim::PathRecording>();
    const std::vector<double> home = joints();
    std::error_code ec;
    // Joint 0 a radian on at a twentieth of its speed: under way for long.
    const auto startSlowMove = [&] {
        std::vector<double> away = joints();
        away[0] += away[0] > 0 ? -1.0 : 1.0;
        MoveAbsJCommand slow(JointPosition(away), 50, 0);
        slow.jointSpeed = 0.05;
        const std::vector<double> stood = joints();
        run(slow);
        ASSERT_TRUE(waitUntil([&] { return joints() != stood; }));
    };
    const auto halt = [&] {
        robot_->stop(ec);
        robot_->moveReset(ec);
        ASSERT_FALSE(ec) << ec.message();
    };
    std::vector<double> recordedEnd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cobot.removePath("", ec, true);
        ASSERT_FALSE(ec) << ec.message();
        if (c.movingAtStart) startSlowMove();
        cobot.startRecordPath(10, ec);
        EXPECT_EQ(ec.value(), c.start) << ec.message();
        if (c.movingAtStart) halt();
        std::vector<double> target = joints();
        if (c.movedWhileRecording) {
            target[1] += 0.2;
            const auto ids = run(MoveAbsJCommand(JointPosition(target), 500, 0));
            const auto end = log_.waitForEnd(ids.back());
            ASSERT_TRUE(end && end->reached);
            // Stopped as soon as the arm is there: the stop itself samples
            // where it ended.
        }
        if (c.movingAtStop) startSlowMove();
        cobot.stopRecordPath(ec);
        EXPECT_EQ(ec.value(), c.stop) << ec.message();
        if (c.movingAtStop) halt();
        if (c.motorsOffAtSave) robot_->setPowerState(false, ec);
        cobot.saveRecordPath("taught", ec);
        EXPECT_EQ(ec.value(), c.save) << ec.message();
        robot_->setPowerState(true, ec);
        const std::vector<std::string> stored = cobot.queryPathLists(ec);
        EXPECT_EQ(stored, c.save == 0 ? std::vector<std::string>{"taught"} : std::vector<std::string>{});
        if (c.motorsOffAtSave) {
            // Kept, and saved once the motors are on again.
            cobot.saveRecordPath("taught", ec);
            EXPECT_EQ(ec.value(), 0) << ec.message();
        }
        if (c.save == 0 || c.motorsOffAtSave) recordedEnd = target;
    }

    // The path replayed from elsewhere: the arm goes along it to its end.
    ASSERT_FALSE(recordedEnd.empty());
    const auto back = run(MoveAbsJCommand(JointPosition(home), 500, 0));
    ASSERT_TRUE(log_.waitForEnd(back.back()));
    ASSERT_EQ(joints(), home);
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    const std::size_t received = motion.values().received.size();
    robot_->stop(ec);
    cobot.replayPath("taught", 0.5, ec);
    EXPECT_FALSE(ec) << ec.message();
    // Queued as the postures recorded, each at the rate of the joints'
    // speeds asked for, reported at the last.
    ASSERT_TRUE(motion.waitForReceived(received + 1, kStallDeadline));
    const std::vector<tandu::sim::Posture> taught =
        recording.path("taught").value_or(std::vector<tandu::sim::Posture>{});
    const tandu::sim::MotionValues queued = motion.values();
    ASSERT_EQ(queued.pending.size(), taught.size());
    EXPECT_GT(taught.size(), 2u);
    for (std::size_t i = 0; i < taught.size(); ++i) {
        const Json::Value& point = queued.pending[i].point;
        std::vector<double> joints;
        for (const Json::Value& q : point["point"]) joints.push_back(q.asDouble());
        EXPECT_EQ(joints, taught[i]) << i;
        EXPECT_EQ(point["traj"]["jnt_speed"], Json::Value(0.5)) << i;
        EXPECT_EQ(queued.pending[i].reported, i + 1 == taught.size()) << i;
    }
    robot_->moveStart(ec);
    ASSERT_TRUE(sim_->waitForRequestCount("move.replay", 1, kStallDeadline));
    const auto replayed = log_.waitForEnd(sim_->requests("move.replay").back().id.asString());
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(replayed->reached && !replayed->error) << replayed->error.message();
    EXPECT_EQ(joints(), recordedEnd);

    // Answered at once, the queue being empty: nothing queued.
    robot_->stop(ec);
    cobot.replayPath("never recorded", 1.0, ec);
    EXPECT_EQ(ec.value(), -60511) << ec.message();
    EXPECT_TRUE(sim_->extension<tandu::sim::MotionSim>().values().pending.empty());
    EXPECT_EQ(joints(), recordedEnd);
}

// A Cartesian jog moves the flange along the axis asked for, either way, on
// every model, from the arm's start posture: slowed down where a joint would
// turn faster than it can, not stopped. An arm of fewer than six axes lets
// its flange's orientation follow. The 6-axis cobot's start posture lies by
// a fold of its workspace, where some lines end within a millimetre: there a
// jog goes to the fold and stops, reported by the jog state it stays in
// until the stop; from a bent posture it moves along every axis.
TEST_F(SimulatedRules, CartesianJogsMoveTheFlange) {
    const std::vector<double> bent{0.1, 0.5, 1.0, 0.3, 1.2, 0.2};
    for (const char* robotClass : kEveryModel) {
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        std::error_code ec;
        robot_->setOperateMode(OperateMode::manual, ec);
        ASSERT_FALSE(ec) << ec.message();
        const bool byAFold = std::string(robotClass) == "VelmoRobot";
        std::vector<std::vector<double>> postures{joints()};
        if (byAFold) postures.push_back(bent);
        for (const std::vector<double>& start : postures) {
            const bool mayStop = byAFold && start != bent;
            for (unsigned axis = 0; axis < 3; ++axis) {
                for (const bool positive : {true, false}) {
                    SCOPED_TRACE(std::string(robotClass) + (start == bent ? " bent" : "") + " axis " +
                                 std::to_string(axis) + (positive ? " +" : " -"));
                    state(*sim_).change([&](tandu::sim::RobotStateValues& v) { v.jointPos = start; });
                    const KDL::Vector from = flangeFrame(*sim_, start).p;
                    robot_->startJog(JogOpt::world, 0.5, 100.0, axis, positive, ec);
                    ASSERT_FALSE(ec) << ec.message();
                    const auto along = [&] {
                        return (flangeFrame(*sim_, joints()).p - from)(static_cast<int>(axis)) * (positive ? 1 : -1);
                    };
                    EXPECT_TRUE(waitUntil([&] { return along() > 0.005 || state(*sim_).values().state == "jog"; }));
                    const bool stopped = state(*sim_).values().state == "jog";
                    robot_->stop(ec);
                    EXPECT_EQ(state(*sim_).values().state, "idle");
                    const KDL::Vector moved = flangeFrame(*sim_, joints()).p - from;
                    const KDL::Vector unit(axis == 0, axis == 1, axis == 2);
                    EXPECT_LT((moved - moved(static_cast<int>(axis)) * unit).Norm(), 1e-4);
                    if (!(mayStop && stopped)) {
                        EXPECT_GT(along(), 0.005) << (stopped ? "stopped" : "");
                    }
                    EXPECT_GE(along(), 0.0);
                    EXPECT_FALSE(ranges.outside(joints()));
                }
            }
        }
    }
}

// A jog moves its step and stops by itself, the robot's operation state
// reading "jog" until the stop: a joint turns its degrees, the flange moves
// its millimetres along an axis of the base (an arm of fewer than six axes
// letting its orientation follow) or of its own, or turns its degrees about
// one, and a 7-axis arm's elbow turns its degrees of arm angle while the
// flange holds its pose. On every model the jog can move, from a bent
// posture.
TEST_F(SimulatedRules, AJogMovesItsStep) {
    enum class Measure { joint, along, about, elbow };
    struct Case {
        const char* name;
        JogOpt::Space space;
        unsigned index;
        double step;  // mm or degrees
        Measure measure;
        std::size_t leastAxes;
    };
    const Case cases[] = {
        {"joint 1 by 5 degrees", JogOpt::jointSpace, 1, 5.0, Measure::joint, 1},
        {"the last joint by 0.5 degrees", JogOpt::jointSpace, 99, 0.5, Measure::joint, 1},
        {"along the base's x by 5 mm", JogOpt::world, 0, 5.0, Measure::along, 3},
        {"along the flange's z by 3 mm", JogOpt::flange, 2, 3.0, Measure::along, 6},
        {"about the base's z by 5 degrees", JogOpt::world, 5, 5.0, Measure::about, 6},
        {"about the flange's x by 2 degrees", JogOpt::flange, 3, 2.0, Measure::about, 6},
        {"the elbow by 5 degrees", JogOpt::world, 6, 5.0, Measure::elbow, 7},
    };
    for (const char* robotClass : kEveryModel) {
        connect(robotClass);
        auto& kinematics = sim_->extension<tandu::sim::ArmKinematics>();
        std::error_code ec;
        robot_->setOperateMode(OperateMode::manual, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::size_t axes = joints().size();
        // Shoulder and elbow bent: the second and third joints of the arms
        // of up to six axes, the second and fourth of the 7-axis one.
        std::vector<double> start{0.1, 0.5, 1.0, 0.3, 1.2, 0.2};
        if (axes == 7) start = {0.1, 0.5, 0.2, 1.2, 0.3, 0.8, 0.4};
        start.resize(axes);
        for (const Case& c : cases) {
            if (axes < c.leastAxes) continue;
            SCOPED_TRACE(std::string(robotClass) + ", " + c.name);
            const unsigned index = c.space == JogOpt::jointSpace ? std::min<unsigned>(c.index, axes - 1) : c.index;
            state(*sim_).change([&](tandu::sim::RobotStateValues& v) { v.jointPos = start; });
            robot_->startJog(c.space, 1.0, c.step, index, true, ec);
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_TRUE(waitUntil([&] { return state(*sim_).values().state == "jog"; })) << state(*sim_).values().state;
            const std::vector<double> ended = joints();
            const KDL::Frame from = flangeFrame(*sim_, start), to = flangeFrame(*sim_, ended);
            const double radians = c.step * M_PI / 180.0;
            switch (c.measure) {
                case Measure::joint:
                    for (std::size_t i = 0; i < axes; ++i) {
                        EXPECT_NEAR(ended[i] - start[i], i == index ? radians : 0.0, 1e-12) << "joint " << i;
                    }
                    break;
                case Measure::along: {
                    const KDL::Vector unit(index == 0, index == 1, index == 2);
                    const KDL::Vector wanted = (c.space == JogOpt::flange ? from.M * unit : unit) * (c.step / 1000.0);
                    EXPECT_LT((to.p - from.p - wanted).Norm(), 1e-6) << (to.p - from.p).Norm();
                    if (axes >= 6) {
                        EXPECT_TRUE(KDL::Equal(to.M, from.M, 1e-6));
                    }
                    break;
                }
                case Measure::about: {
                    const KDL::Vector unit(index == 3, index == 4, index == 5);
                    const KDL::Rotation turn = KDL::Rotation::Rot(unit, radians);
                    const KDL::Rotation wanted = c.space == JogOpt::flange ? from.M * turn : turn * from.M;
                    EXPECT_TRUE(KDL::Equal(to.M, wanted, 1e-6));
                    EXPECT_LT((to.p - from.p).Norm(), 1e-6);
                    break;
                }
                case Measure::elbow: {
                    const auto angleOf = [&](const std::vector<double>& q) {
                        KDL::JntArray at(kinematics.joints());
                        for (unsigned i = 0; i < at.rows(); ++i) at(i) = q[i];
                        return kinematics.armAngle(at);
                    };
                    EXPECT_NEAR(std::remainder(angleOf(ended) - angleOf(start), 2 * M_PI), radians, 1e-6);
                    EXPECT_TRUE(KDL::Equal(to, from, 1e-6));
                    break;
                }
            }
            // Stopped: it stays where its step ended, in the jog state.
            robot_->operationState(ec);  // answered after a tick of the motion's timer would have moved it
            EXPECT_EQ(joints(), ended);
            EXPECT_EQ(state(*sim_).values().state, "jog");
            robot_->stop(ec);
            EXPECT_EQ(state(*sim_).values().state, "idle");
        }
    }
}

// The arm's inverse kinematics answers joints inside the joints' ranges, as
// the queue takes them: for poses of joints spread over the ranges (ends and
// the +-pi wrap among them), the answer reaches the pose inside the ranges;
// a MoveAbsJ to it is carried out. A pose reached only past a soft limit is
// over the limits (-34).
TEST_F(SimulatedRules, InverseKinematicsAnswersJointsInsideTheRanges) {
    std::mt19937 random(88);
    for (const char* robotClass : kEveryModel) {
        SCOPED_TRACE(robotClass);
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::size_t axes = joints().size();
        int failures = 0, moved = 0;

        for (int k = 0; k < 32; ++k) {
            std::vector<double> q(axes);
            for (std::size_t i = 0; i < axes; ++i) {
                std::uniform_real_distribution<double> inside(ranges.lower[i], ranges.upper[i]);
                q[i] = inside(random);
                // Some joints by an end of their range, some by the wrap.
                if (k % 4 == 1) q[i] = i % 2 == 0 ? ranges.upper[i] - 0.01 : ranges.lower[i] + 0.01;
                if (k % 4 == 2 && ranges.upper[i] > M_PI + 0.02) q[i] = i % 2 == 0 ? M_PI + 0.01 : -M_PI - 0.01;
            }
            Json::Value jointList(Json::arrayValue);
            for (double v : q) jointList.append(v);
            const Json::Value fk = command("sys.calc.fk", jointList)["data"];
            Json::Value posture(Json::objectValue);
            posture["trans"] = fk["trans"];
            posture["rot"] = fk["rot"];
            posture["redundant"].append(fk["elb"]);
            const Json::Value ik = command("sys.calc.ik", posture);
            const Json::Value& data = ik["data"];
            if (!data.isArray() || data.size() != axes) {
                ++failures;
                ADD_FAILURE() << "no answer for joints " << jointList.toStyledString() << ik.toStyledString();
                continue;
            }
            std::vector<double> answer;
            for (const Json::Value& v : data) answer.push_back(v.asDouble());
            EXPECT_FALSE(ranges.outside(answer)) << data.toStyledString();
            const KDL::Frame wanted = flangeFrame(*sim_, q), reached = flangeFrame(*sim_, answer);
            EXPECT_TRUE(KDL::Equal(wanted, reached, 1e-6)) << jointList.toStyledString();
            if (k == 2 || k == 9) {
                // The queue takes the answer as it is (by the wrap and elsewhere).
                const auto ids = run(MoveAbsJCommand(JointPosition(answer), 1000, 0));
                const auto end = log_.waitForEnd(ids.back());
                EXPECT_TRUE(end && end->reached && !end->error) << (end ? end->error.message() : "no answer");
                EXPECT_TRUE(KDL::Equal(flangeFrame(*sim_, joints()), wanted, 1e-6));
                ++moved;
            }
        }
        EXPECT_EQ(failures, 0);
        EXPECT_GT(moved, 0);
    }
}

// The arm's inverse kinematics answers the configuration asked for when it
// has a solution inside the ranges: for random postures inside the ranges,
// their pose and configuration (as the forward kinematics reports them)
// come back as joints of that pose and configuration, however far from the
// arm's; a MoveAbsJ to the answer takes the arm to the posture asked for.
TEST_F(SimulatedRules, InverseKinematicsAnswersTheConfigurationAskedFor) {
    std::mt19937 random(97);
    for (const char* robotClass : kEveryModel) {
        SCOPED_TRACE(robotClass);
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::size_t axes = joints().size();
        int otherPostures = 0;
        std::optional<std::vector<double>> moveTo;
        for (int k = 0; k < 300; ++k) {
            std::vector<double> q(axes);
            for (std::size_t i = 0; i < axes; ++i) {
                q[i] = std::uniform_real_distribution<double>(ranges.lower[i], ranges.upper[i])(random);
            }
            Json::Value jointList(Json::arrayValue);
            for (double v : q) jointList.append(v);
            const Json::Value fk = command("sys.calc.fk", jointList)["data"];
            Json::Value posture(Json::objectValue);
            for (const char* key : {"trans", "rot", "conf"}) posture[key] = fk[key];
            posture["redundant"].append(fk["elb"]);
            const Json::Value data = command("sys.calc.ik", posture)["data"];
            std::vector<double> answer;
            for (const Json::Value& v : data) answer.push_back(v.asDouble());
            bool same = answer.size() == axes && !ranges.outside(answer);
            if (same) {
                const Json::Value reached = command("sys.calc.fk", data)["data"];
                same = reached["conf"] == fk["conf"] &&
                       KDL::Equal(flangeFrame(*sim_, answer), flangeFrame(*sim_, q), 1e-6);
            }
            if (!same) {
                if (++otherPostures <= 3)
                    ADD_FAILURE() << "asked " << jointList.toStyledString() << "answered " << data.toStyledString();
            } else if (!moveTo && std::abs(q[0] - joints()[0]) > 2.0) {
                moveTo = answer;
            }
        }
        EXPECT_EQ(otherPostures, 0);
        ASSERT_TRUE(moveTo);
        const auto ids = run(MoveAbsJCommand(JointPosition(*moveTo), 1000, 0));
        const auto end = log_.waitForEnd(ids.back());
        EXPECT_TRUE(end && end->reached && !end->error) << (end ? end->error.message() : "no answer");
        EXPECT_EQ(joints(), *moveTo);
    }
}

// A path check is planned by the arm's inverse kinematics inside the
// joints' ranges: a line, an arc and a chain to poses the arm reaches answer
// joints inside the ranges that reach the last one; a point 5 m away is
// refused with the kinematics error (-32), a chain's naming the point, and
// the arm stays where it stood.
TEST_F(SimulatedRules, APathCheckAnswersWhatTheArmReaches) {
    for (const char* robotClass : kEveryModel) {
        SCOPED_TRACE(robotClass);
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        const std::vector<double> stood = joints();
        const auto poseAt = [&](double turn) {
            std::vector<double> q = stood;
            for (std::size_t i = 0; i < q.size(); ++i) q[i] += turn * static_cast<double>(i % 2 == 0 ? 1 : -1);
            return CartesianPosition(flangePose(*sim_, q));
        };
        const CartesianPosition start = poseAt(0.0), aux = poseAt(0.05), target = poseAt(0.1);
        CartesianPosition away = target;
        away.trans[0] += 5.0;
        const auto expectReached = [&](const std::vector<double>& answer, const CartesianPosition& wanted) {
            ASSERT_EQ(answer.size(), stood.size());
            EXPECT_FALSE(ranges.outside(answer));
            const auto reached = flangePose(*sim_, answer);
            for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(reached[k], wanted.trans[k], 1e-6) << k;
            EXPECT_TRUE(KDL::Equal(flangeFrame(*sim_, answer).M,
                                   KDL::Rotation::RPY(wanted.rpy[0], wanted.rpy[1], wanted.rpy[2]), 1e-6));
        };
        std::error_code ec;
        expectReached(robot_->checkPath(start, stood, target, ec), target);
        EXPECT_FALSE(ec) << ec.message();
        expectReached(robot_->checkPath(start, {}, aux, target, ec), target);
        EXPECT_FALSE(ec) << ec.message();
        std::vector<double> chained;
        EXPECT_EQ(robot_->checkPath(stood, {start, aux, target}, chained, ec), 0);
        EXPECT_FALSE(ec) << ec.message();
        expectReached(chained, target);

        EXPECT_EQ(robot_->checkPath(start, stood, away, ec), std::vector<double>(stood.size(), 0.0));
        EXPECT_EQ(ec.value(), -32) << ec.message();
        EXPECT_EQ(robot_->checkPath(stood, {start, aux, away, target}, chained, ec), 2);
        EXPECT_EQ(ec.value(), -32) << ec.message();
        EXPECT_EQ(joints(), stood);
    }
}

// A real-time joint loop at 1 kHz with every joint at exactly its speed,
// each command computed as start + speed * k * 1 ms, is followed to its end
// on every model; at 1.01 times the speeds its first command ends the
// motion with the controller's fault, the arm where it stood.
TEST_F(SimulatedRules, ARealtimeLoopAtExactlyTheJointSpeedsIsFollowed) {
    for (const char* robotClass : kEveryModel) {
        connect(robotClass);
        const tandu::sim::JointRanges ranges = sim_->extension<tandu::sim::JointLimits>().current();
        std::error_code ec;
        robot_->setMotionControlMode(MotionControlMode::RtCommand, ec);
        ASSERT_FALSE(ec) << ec.message();
        for (const double share : {1.0, 1.01}) {
            SCOPED_TRACE(std::string(robotClass) + " at " + std::to_string(share) + " of the speeds");
            const std::vector<double> start = joints();
            ASSERT_EQ(startRealtime(), 0);
            std::vector<double> q = start;
            constexpr int kCycles = 100;  // 0.1 s: every joint stays inside its range
            for (int k = 1; k <= kCycles; ++k) {
                for (std::size_t i = 0; i < q.size(); ++i) q[i] = start[i] + share * ranges.speed[i] * k * 0.001;
                commandRealtime(q);
            }
            const bool moving = sim_->extension<tandu::sim::RtControlSim>().values().moving;
            if (share == 1.0) {
                EXPECT_TRUE(moving);
                EXPECT_EQ(joints(), q);
            } else {
                EXPECT_FALSE(moving);
                EXPECT_EQ(joints(), start);
            }
            stopRealtime();
            request(sim_->options().rtPort, "recover_error", Json::Value());
        }
    }
}

}  // namespace
}  // namespace qorvex::testing
