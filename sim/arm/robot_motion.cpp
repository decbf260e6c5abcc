// The simulated robot's joints on the move: queued points, jogs and
// real-time commands (robot_motion.h).

#include "sim/arm/robot_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <asio/post.hpp>

#include "sim/arm/joint_limits.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/subsystems/robot_api_sim.h"

namespace tandu::sim {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kRealtimePeriod = 0.001;  // s between two real-time commands

// The feedback of a queued point whose Cartesian target the arm cannot
// reach: a message naming the inverse kinematics, which a client reports as
// the kinematics error it is (-32, less the error given: -2 makes -34, a
// target over the limits).
constexpr const char* kUnreachable = "ik failed: target out of reach";
constexpr const char* kOverLimit = "ik failed: target over joint limits";
constexpr int kOverLimitError = -2;
// The codes a client reads from the two: those the commands dropped after
// them are answered with.
constexpr int kUnreachableCode = -32;
constexpr int kOverLimitCode = -34;

// The real-time fault flags: a commanded joint position past the joints'
// limits, a joint velocity past its limit, a commanded Cartesian position
// past the arm's limits (out of reach, or reached past the joints' ranges or
// speeds).
constexpr int kJointPositionFault = 7;
constexpr int kJointVelocityFault = 3;
constexpr int kCartesianFault = 8;
constexpr const char* kNotFollowed = "a command the arm could not follow";

// A Cartesian jog slowed down where its joints turn fastest: the most tries
// at a slower pace within one tick, and the least share of the jog's speed
// it goes on at (below it the arm is taken to be stuck at a singularity).
constexpr int kJogSlowdowns = 4;
constexpr double kSlowestJog = 1e-3;

// The jog space of the joints, and the Cartesian index of a 7-axis arm's
// elbow; how near the arm angle asked for an elbow jog's tick must come.
constexpr int kJointSpace = 5;
constexpr unsigned kElbowIndex = 6;
constexpr double kElbowReached = 1e-7;

KDL::JntArray jntArrayOf(const std::vector<double>& joints, unsigned size) {
    KDL::JntArray q(size);
    for (unsigned i = 0; i < size && i < joints.size(); ++i) q(i) = joints[i];
    return q;
}

// A number of a point's trajectory or the request, when it is one.
std::optional<double> numberAt(const Json::Value& object, const char* key) {
    if (!object.isObject() || !object[key].isNumeric()) return std::nullopt;
    const double value = object[key].asDouble();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

double largestStep(const std::vector<double>& from, const std::vector<double>& to) {
    double largest = 0.0;
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        largest = std::max(largest, std::abs(to[i] - from[i]));
    return largest;
}

}  // namespace

RobotMotion::RobotMotion(SimController& sim) : sim_(sim), timer_(sim.ioContext()) {}

void RobotMotion::shutdown() {
    shutDown_ = true;
    timer_.cancel();
}

// --- queued points and jogs (I/O thread) ------------------------------------

void RobotMotion::run() { _schedule(); }

void RobotMotion::halt() {
    if (leg_) {
        // Resumes from wherever the joints stopped.
        leg_->from.clear();
    }
    const std::vector<double> joints = sim_.extension<RobotState>().values().jointPos;
    _moveTo(joints, joints, std::vector<double>(joints.size(), 0.0), nullptr);
}

void RobotMotion::drop() {
    leg_.reset();
    halt();
}

std::optional<MotionPoint> RobotMotion::abandon() {
    std::optional<MotionPoint> point;
    if (leg_) point = std::move(leg_->point);
    drop();
    return point;
}

void RobotMotion::jog(const Json::Value& param) {
    Jog jog;
    jog.space = static_cast<int>(std::clamp(numberAt(param, "space").value_or(5.0), 0.0, 16.0));
    jog.rate = std::clamp(numberAt(param, "rate").value_or(0.1), 0.0, 1.0);
    const double index = numberAt(param, "index").value_or(0.0);
    jog.index = index >= 0.0 && index < 16.0 ? static_cast<unsigned>(index) : 16u;
    jog.direction = param.isObject() && param["direction"].isBool() && !param["direction"].asBool() ? -1.0 : 1.0;
    // The step: millimetres along an axis of a Cartesian space, degrees of a
    // joint, of a turn about an axis and of the elbow; a jog without one goes
    // on until stopped.
    const double step = numberAt(param, "step").value_or(0.0);
    if (step > 0.0) jog.remaining = jog.space != kJointSpace && jog.index < 3 ? step / 1000.0 : step * M_PI / 180.0;
    jog_ = jog;
    _schedule();
}

void RobotMotion::endJog() {
    if (!jog_) return;
    jog_.reset();
    halt();
}

void RobotMotion::_schedule() {
    if (ticking_ || shutDown_) return;
    ticking_ = true;
    lastTick_ = Clock::now();
    timer_.expires_after(kTick);
    timer_.async_wait([this](const asio::error_code& ec) {
        ticking_ = false;
        if (ec || shutDown_) return;
        _tick();
    });
}

void RobotMotion::_tick() {
    const Clock::time_point now = Clock::now();
    const double elapsed = Seconds(now - lastTick_).count();
    std::vector<double> joints = sim_.extension<RobotState>().values().jointPos;
    const std::vector<double> before = joints;
    // Where the joints were last read or written by this tick.
    std::vector<double> from = joints;
    bool moving = false;
    const char* shown = nullptr;

    // A jog that stopped by itself leaves the robot in the jog state until
    // "move.stop" ends it, as a controller's does.
    const char* atRest = nullptr;
    if (jog_) {
        // A jog moves on by one tick at most, however late this one came.
        joints = _jogged(joints, std::min(elapsed, Seconds(kTick).count()));
        moving = jog_.has_value();
        shown = "joging";
        atRest = "jog";
    } else if (sim_.extension<MotionSim>().read([](const MotionValues& v) { return v.running; })) {
        // Points finished within this tick make room for the next at once.
        for (;;) {
            // A point that starts in this tick moves from the next on.
            bool starting = false;
            if (!leg_) {
                if (!_startNext(joints)) break;
                starting = true;
            }
            if (leg_->from.empty()) {
                _plan(*leg_, joints);
                starting = true;
            }
            if (!starting) leg_->done += std::min(elapsed, leg_->mostPerTick);
            const double done = leg_->seconds <= 0.0 ? 1.0 : leg_->done / leg_->seconds;
            if (done < 1.0) {
                for (std::size_t i = 0; i < joints.size() && i < leg_->to.size(); ++i) {
                    joints[i] = leg_->from[i] + (leg_->to[i] - leg_->from[i]) * done;
                }
                moving = true;
                shown = "idleing";
                break;
            }
            if (leg_->outcome == Outcome::reached) joints = leg_->to;
            const Leg finished = std::move(*leg_);
            leg_.reset();
            // The joints are there before the feedback says so.
            _moveTo(from, joints, std::vector<double>(joints.size(), 0.0), nullptr);
            from = joints;
            _finish(finished);
        }
    }

    std::vector<double> velocities(joints.size(), 0.0);
    if (moving && elapsed > 0.0) {
        for (std::size_t i = 0; i < joints.size() && i < before.size(); ++i) {
            velocities[i] = (joints[i] - before[i]) / elapsed;
        }
    }
    _moveTo(from, joints, velocities, moving ? shown : atRest);
    if (moving) _schedule();
}

bool RobotMotion::_startNext(const std::vector<double>& joints) {
    std::optional<MotionPoint> next = sim_.extension<MotionSim>().takeNext();
    if (!next) return false;
    leg_ = Leg{std::move(*next), {}, {}, 0.0, 0.0, 0.0, Outcome::reached};
    _plan(*leg_, joints);
    return true;
}

void RobotMotion::_plan(Leg& leg, const std::vector<double>& joints) {
    leg.from = joints;
    leg.to = joints;
    leg.done = 0.0;
    leg.outcome = Outcome::reached;
    const JointRanges ranges = sim_.extension<JointLimits>().current();
    const Json::Value& point = leg.point.point;
    const Json::Value& target = point.isObject() ? point["point"] : Json::Value::nullSingleton();
    const Json::Value& traj = point.isObject() ? point["traj"] : Json::Value::nullSingleton();
    double seconds = 0.0;
    if (target.isArray()) {
        // Joints, then external axes the simulated arm has none of.
        for (Json::ArrayIndex i = 0; i < target.size() && i < leg.to.size(); ++i) {
            if (target[i].isNumeric() && std::isfinite(target[i].asDouble())) leg.to[i] = target[i].asDouble();
        }
        const double rate = numberAt(traj, "jnt_speed").value_or(1.0);
        seconds = largestStep(leg.from, leg.to) / (kJointSpeed * (rate > 0.0 && rate <= 1.0 ? rate : 1.0));
        if (ranges.outside(leg.to)) leg.outcome = Outcome::overLimit;
    } else if (KDL::Frame pose; frameFromJson(target, pose)) {
        // A target that is no pose at all moves nothing, as a point without
        // one: the simulator takes whatever a test queues.
        auto& kinematics = sim_.extension<ArmKinematics>();
        Json::Value posture = target;
        if (!posture.isMember("tool_set")) {
            const Json::Value toolset = sim_.extension<RobotApiState>().values().toolset;
            if (toolset.isObject()) posture["tool_set"] = toolset;
        }
        const KDL::JntArray seed = jntArrayOf(joints, kinematics.joints());
        KDL::JntArray solved;
        const ArmKinematics::Reach reached = kinematics.reach(posture, seed, ranges, solved);
        if (reached == ArmKinematics::Reach::reached) {
            for (unsigned i = 0; i < solved.rows() && i < leg.to.size(); ++i) leg.to[i] = solved(i);
            const double travel = (kinematics.flange(solved).p - kinematics.flange(seed).p).Norm();
            double speed = numberAt(traj, "speed").value_or(0.0);
            if (speed <= 0.0) {
                speed = sim_.extension<MotionSim>().read(
                    [](const MotionValues& v) { return v.defaultSpeed.isNumeric() ? v.defaultSpeed.asDouble() : 0.0; });
            }
            if (!std::isfinite(speed)) speed = 0.0;
            if (speed <= 0.0) speed = kCartesianSpeed;
            seconds = std::max(travel / speed, largestStep(leg.from, leg.to) / kJointSpeed);
        } else {
            leg.outcome = reached == ArmKinematics::Reach::overLimit ? Outcome::overLimit : Outcome::outOfReach;
        }
    } else if (auto wait = numberAt(point, "time")) {
        seconds = std::max(*wait, 0.0);
    }
    if (leg.outcome != Outcome::reached) {
        leg.to = leg.from;
        seconds = 0.0;
    }
    // The longest move shortens a slow point, never below the time its
    // joints take at their speeds.
    leg.seconds = std::min(seconds, std::chrono::duration_cast<Seconds>(sim_.options().longestMove).count());
    leg.mostPerTick = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < leg.to.size() && i < ranges.speed.size(); ++i) {
        const double step = std::abs(leg.to[i] - leg.from[i]);
        if (step == 0.0) continue;
        leg.seconds = std::max(leg.seconds, step / ranges.speed[i]);
        leg.mostPerTick = std::min(leg.mostPerTick, leg.seconds * ranges.speed[i] * Seconds(kTick).count() / step);
    }
}

void RobotMotion::_finish(const Leg& leg) {
    auto& motion = sim_.extension<MotionSim>();
    switch (leg.outcome) {
        case Outcome::reached:
            if (leg.point.reported)
                motion.reportFinished(MotionSim::feedback(leg.point.id, leg.point.index, "finish", 0));
            break;
        case Outcome::overLimit:
            motion.reportFailed(leg.point,
                                MotionSim::feedback(leg.point.id, leg.point.index, kOverLimit, kOverLimitError),
                                kOverLimitCode);
            break;
        case Outcome::outOfReach:
            motion.reportFailed(leg.point, MotionSim::feedback(leg.point.id, leg.point.index, kUnreachable),
                                kUnreachableCode);
            break;
    }
}

std::vector<double> RobotMotion::_jogged(const std::vector<double>& joints, double seconds) {
    const Jog jog = *jog_;
    std::vector<double> out = joints;
    if (!(seconds > 0.0)) return out;
    const JointRanges ranges = sim_.extension<JointLimits>().current();
    if (jog.space == kJointSpace) {
        if (jog.index >= out.size() || jog.index >= ranges.lower.size()) return out;
        // At a joint's limit the jog stops, as a controller's would; and once
        // it turned its step.
        double& joint = out[jog.index];
        const double turn = std::min(jog.rate * seconds * kJointSpeed, jog.remaining);
        joint += jog.direction * turn;
        jog_->remaining -= turn;
        const double bound = jog.direction > 0 ? ranges.upper[jog.index] : ranges.lower[jog.index];
        if (jog.direction * (joint - bound) >= 0.0) {
            joint = jog.direction > 0 ? std::max(joints[jog.index], std::min(joint, bound))
                                      : std::min(joints[jog.index], std::max(joint, bound));
            jog_.reset();
        } else if (!(jog_->remaining > 0.0)) {
            jog_.reset();
        }
        return out;
    }
    // Along or about an axis of the base (world, base, work object) or of the
    // flange (flange, tool).
    auto& kinematics = sim_.extension<ArmKinematics>();
    const KDL::JntArray q = jntArrayOf(joints, kinematics.joints());
    const KDL::Frame flange = kinematics.flange(q);
    KDL::Vector axis;
    if (jog.index < 6) axis(static_cast<int>(jog.index % 3)) = 1.0;
    const bool inFlange = jog.space == 1 || jog.space == 3;
    // The elbow of a 7-axis arm turns about the line from shoulder to wrist,
    // its flange holding its pose: the arm angle changes alone.
    const bool elbow = jog.index == kElbowIndex && kinematics.joints() == 7;
    const double fastest = jog.rate * seconds * (jog.index < 3 ? kCartesianSpeed : kJointSpeed);
    // As a controller scales its jog down where a joint would have to turn
    // faster than it can (near a singularity), each tick moves the flange as
    // far along the jog as the joints' speeds allow, and no further than the
    // rest of the step. The jog stops at a joint's limit, and where the arm
    // cannot follow at all: at the edge of the workspace, or where it would
    // have to slow down to nothing; and once it moved its step.
    double share = 1.0;
    for (int attempt = 0; attempt < kJogSlowdowns; ++attempt) {
        const double along = std::min(share * fastest, jog.remaining);
        KDL::Frame target = flange;
        if (jog.index < 3) {
            target.p += (inFlange ? flange.M * axis : axis) * (jog.direction * along);
        } else if (jog.index < 6) {
            const KDL::Rotation turn = KDL::Rotation::Rot(axis, jog.direction * along);
            target.M = inFlange ? flange.M * turn : turn * flange.M;
        }
        // An arm of fewer than six axes cannot hold its flange's orientation:
        // it moves the flange along the line and lets the orientation follow.
        KDL::JntArray solved(kinematics.joints());
        const bool alongOnly = kinematics.joints() < 6 && jog.index < 3;
        bool tracked = false;
        if (elbow) {
            const double psi = kinematics.armAngle(q) + jog.direction * along;
            tracked = kinematics.track(target, psi, q, solved) &&
                      std::abs(std::remainder(kinematics.armAngle(solved) - psi, 2 * M_PI)) <= kElbowReached;
        } else {
            tracked = alongOnly ? kinematics.trackPosition(target, q, solved)
                                : kinematics.track(target, std::nullopt, q, solved);
        }
        if (!tracked) break;
        std::vector<double> moved = out;
        for (unsigned i = 0; i < solved.rows() && i < moved.size(); ++i) moved[i] = solved(i);
        const double pace = ranges.pace(out, moved, seconds);
        if (!ranges.tooFast(out, moved, seconds)) {
            if (ranges.outside(moved)) break;
            jog_->remaining -= along;
            if (!(jog_->remaining > 0.0)) jog_.reset();
            return moved;
        }
        // The joints' path bends, so a share cut by their pace alone may
        // still ask too much: a little less, and once more if need be.
        share *= 0.95 / pace;
        if (!(share >= kSlowestJog)) break;
    }
    jog_.reset();
    return out;
}

void RobotMotion::_moveTo(const std::vector<double>& from, const std::vector<double>& joints,
                          const std::vector<double>& velocities, const char* shown) {
    sim_.extension<RobotState>().change([&](RobotStateValues& v) {
        if (v.jointPos == from) {
            v.jointPos = joints;
            v.jointVel = velocities;
        }
        // Only the states of queued motion and jogs; real-time control and
        // the others stay as they are.
        if (v.state == "idle" || v.state == "idleing" || v.state == "joging" || v.state == "jog") {
            v.state = shown != nullptr ? shown : "idle";
        }
    });
    sim_.notifyChanged();
}

// --- real-time commands (real-time port's thread) ----------------------------

void RobotMotion::realtimeCommand(const RtCommandPacket& packet) {
    // Only a started motion moves the robot, and only by the commands of its
    // mode; in torque mode the simulated arm holds its joints and takes the
    // torques as its command.
    enum class Generator { none, joint, cartesian, torque };
    int motion = 0;
    const Generator generator = sim_.extension<RtControlSim>().read([&](const RtControlValues& v) {
        motion = v.starts;
        if (!v.moving) return Generator::none;
        if (v.controller == "torque") return Generator::torque;
        if (v.motionGenerator == "joint_position") return Generator::joint;
        return v.motionGenerator == "cartesian_position" ? Generator::cartesian : Generator::none;
    });
    if (generator == Generator::torque && packet.type == RtCommandPacket::Type::joint) {
        commandTorques(packet.values);
    } else if (generator == Generator::joint && packet.type == RtCommandPacket::Type::joint) {
        commandJoints(packet.values, motion, packet.from);
    } else if (generator == Generator::cartesian && packet.type == RtCommandPacket::Type::cartesian) {
        std::array<double, 16> pose{};
        std::copy(packet.values.begin(), packet.values.begin() + 16, pose.begin());
        std::optional<double> armAngle;
        if (packet.psiValid.value_or(0) != 0) armAngle = packet.values[16];
        commandPose(pose, armAngle, packet.from);
    }
}

void RobotMotion::commandJoints(const std::vector<double>& joints, int motion, const asio::ip::udp::endpoint& sender) {
    if (const int fault = _follow(joints, kJointPositionFault, kJointVelocityFault)) {
        _fault(motion, fault, sender, kNotFollowed);
    }
}

int RobotMotion::_follow(const std::vector<double>& joints, int pastRange, int tooFast) {
    const JointRanges ranges = sim_.extension<JointLimits>().current();
    int fault = 0;
    sim_.extension<RobotState>().change([&](RobotStateValues& v) {
        const std::size_t axes = std::min(v.jointPos.size(), joints.size());
        const std::vector<double> to(joints.begin(), joints.begin() + static_cast<long>(axes));
        for (double value : to) {
            if (!std::isfinite(value)) return;
        }
        if (ranges.outside(to)) {
            fault = pastRange;
        } else if (ranges.tooFast(v.jointPos, to, kRealtimePeriod)) {
            fault = tooFast;
        }
        if (fault != 0) return;
        for (std::size_t i = 0; i < axes; ++i) {
            v.jointVel[i] = (to[i] - v.jointPos[i]) / kRealtimePeriod;
            v.jointPos[i] = to[i];
        }
    });
    return fault;
}

void RobotMotion::commandTorques(const std::vector<double>& torques) {
    sim_.extension<RobotState>().change([&](RobotStateValues& v) {
        for (std::size_t i = 0; i < v.commandedTorque.size() && i < torques.size(); ++i) {
            if (!std::isfinite(torques[i])) return;
        }
        for (std::size_t i = 0; i < v.commandedTorque.size() && i < torques.size(); ++i) {
            v.commandedTorque[i] = torques[i];
        }
    });
}

void RobotMotion::commandPose(const std::array<double, 16>& pose, std::optional<double> armAngle,
                              const asio::ip::udp::endpoint& sender) {
    for (double value : pose) {
        if (!std::isfinite(value)) return;
    }
    const int motion = sim_.extension<RtControlSim>().read([](const RtControlValues& v) { return v.starts; });
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(poseMutex_);
        post = poseCommands_.empty();
        poseCommands_.push_back(PoseCommand{pose, armAngle, motion, sender});
    }
    if (post) asio::post(sim_.ioContext(), [this] { _solvePoseCommands(); });
}

void RobotMotion::_solvePoseCommands() {
    // One command a turn, so that requests are answered between them.
    if (_solveNextPose()) asio::post(sim_.ioContext(), [this] { _solvePoseCommands(); });
}

void RobotMotion::solvePoseCommands() {
    while (_solveNextPose()) {
    }
}

bool RobotMotion::_solveNextPose() {
    PoseCommand command;
    {
        std::lock_guard<std::mutex> lock(poseMutex_);
        if (poseCommands_.empty()) return false;
        command = poseCommands_.front();
    }
    if (!shutDown_) _solvePose(command);
    // Taken off only once solved: a command handed over meanwhile finds the
    // queue busy and posts nothing.
    std::lock_guard<std::mutex> lock(poseMutex_);
    poseCommands_.pop_front();
    return !poseCommands_.empty();
}

void RobotMotion::_solvePose(const PoseCommand& command) {
    // The commands after one the arm could not follow belong to a motion
    // that has ended, as do those of a motion the robot's state ended.
    if (command.motion == faultedMotion_) return;
    const bool ended = sim_.extension<RtControlSim>().read(
        [&](const RtControlValues& v) { return !v.moving || v.starts != command.motion; });
    if (ended) return;
    const std::array<double, 16>& pose = command.pose;
    auto& kinematics = sim_.extension<ArmKinematics>();
    const KDL::JntArray seed = jntArrayOf(sim_.extension<RobotState>().values().jointPos, kinematics.joints());
    const KDL::Frame target(
        KDL::Rotation(pose[0], pose[1], pose[2], pose[4], pose[5], pose[6], pose[8], pose[9], pose[10]),
        KDL::Vector(pose[3], pose[7], pose[11]));
    KDL::JntArray solved(kinematics.joints());
    if (!kinematics.track(target, command.armAngle, seed, solved) ||
        _follow(std::vector<double>(solved.data.data(), solved.data.data() + solved.rows()), kCartesianFault,
                kCartesianFault) != 0) {
        faultedMotion_ = command.motion;
        _fault(command.motion, kCartesianFault, command.sender, kNotFollowed);
    }
}

void RobotMotion::faultRealtime(int flag, const std::string& cause) {
    const int motion = sim_.extension<RtControlSim>().read([](const RtControlValues& v) { return v.starts; });
    _fault(motion, flag, asio::ip::udp::endpoint(), cause);
}

void RobotMotion::_fault(int motion, int flag, const asio::ip::udp::endpoint& sender, const std::string& cause) {
    bool current = false;
    sim_.extension<RtControlSim>().change([&](RtControlValues& v) {
        current = v.moving && v.starts == motion;
        if (!current) return;
        v.moving = false;
        v.stoppedBy = cause;
    });
    // A motion stopped meanwhile has nobody left to tell.
    if (!current) return;
    auto& udp = sim_.extension<UdpSim>();
    udp.setErrorFlag(flag);
    std::string fault(20, '\0');
    fault[static_cast<std::size_t>(flag)] = 1;
    if (sender.port() != 0) {
        udp.sendErrorDatagram(fault, sender);
    } else {
        udp.sendErrorDatagram(fault);
    }
    sim_.notifyChanged();
}

}  // namespace tandu::sim
