// The simulated robot's joints on the move: queued points, jogs and
// real-time commands (robot_motion.h).

#include "sim/robot_motion.h"

#include <algorithm>
#include <cmath>

#include <asio/post.hpp>

#include "sim/model_sim.h"
#include "sim/robot_api_sim.h"
#include "sim/robot_state.h"
#include "sim/rt_control_sim.h"

namespace tandu::sim {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kRealtimePeriod = 0.001;  // s between two real-time commands

// The feedback of a queued point whose Cartesian target the arm cannot
// reach: a message naming the inverse kinematics, which a client reports as
// the kinematics error it is.
constexpr const char* kUnreachable = "ik failed: target out of reach";

// The real-time fault flag of a Cartesian command the arm cannot follow:
// a commanded Cartesian position past the arm's limits.
constexpr int kCartesianFault = 8;

// Fits a joint list to the arm's axis count: surplus values are cut off, and missing ones stay at
// the zero that JntArray starts with.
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

// The joint with the longest way to go sets the time of a move: from {0, 1} to {0.5, 0.2} gives
// 0.8.
double largestStep(const std::vector<double>& from, const std::vector<double>& to) {
    double largest = 0.0;
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        largest = std::max(largest, std::abs(to[i] - from[i]));
    return largest;
}

}  // namespace

RobotMotion::RobotMotion(SimController& sim) : sim_(sim), timer_(sim.ioContext()) {}

// Cancelling ends a pending wait with an error, but a wait that has already expired may still
// deliver success. The flag catches that case in the timer's handler and also keeps _schedule from
// arming the timer again.
void RobotMotion::shutdown() {
    shutDown_ = true;
    timer_.cancel();
}

// --- queued points and jogs (I/O thread) ------------------------------------

void RobotMotion::run() { _schedule(); }

// Keeps the point under way. Its emptied start makes the next _tick that runs the queue plan it
// afresh from where the joints are then, so the time spent standing still is not counted as
// travel.
void RobotMotion::halt() {
    if (leg_) {
        // Resumes from wherever the joints stopped.
        leg_->from.clear();
    }
    const std::vector<double> joints = sim_.extension<RobotState>().values().jointPos;
    _moveTo(joints, std::vector<double>(joints.size(), 0.0), nullptr);
}

// The leg goes first, so halt only zeroes the velocities and nothing is left to resume.
void RobotMotion::drop() {
    leg_.reset();
    halt();
}

void RobotMotion::jog(const Json::Value& param) {
    Jog jog;
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    // Space 5, the default, jogs a single joint.
    jog.space = static_cast<int>(std::clamp(numberAt(param, "space").value_or(5.0), 0.0, 16.0));
    jog.rate = std::clamp(numberAt(param, "rate").value_or(0.1), 0.0, 1.0);
    const double index = numberAt(param, "index").value_or(0.0);
    // An index out of range becomes 16 instead of being clamped, because clamping would turn -1
    // into joint 0 and move it. _jogged moves nothing for 16, which is past the joints and past
    // the six Cartesian directions.
    jog.index = index >= 0.0 && index < 16.0 ? static_cast<unsigned>(index) : 16u;
    jog.direction = param.isObject() && param["direction"].isBool() && !param["direction"].asBool() ? -1.0 : 1.0;
    jog_ = jog;
    _schedule();
}

void RobotMotion::endJog() {
    if (!jog_) return;
    jog_.reset();
    halt();
}

void RobotMotion::_schedule() {
    // At most one wait is pending at a time, so run and jog may be called while the arm already
    // moves without doubling the ticks.
    if (ticking_ || shutDown_) return;
    ticking_ = true;
    // Time counts from here, so a pause before this call does not enter the first step of a jog.
    lastTick_ = Clock::now();
    timer_.expires_after(kTick);
    timer_.async_wait([this](const asio::error_code& ec) {
        ticking_ = false;
        if (ec || shutDown_) return;
        _tick();
    });
}

// Advances the joints by one tick, a jog taking precedence over the queue. Positions follow
// measured time, not the nominal tick length, so a late timer makes a larger step and not a slower
// motion.
void RobotMotion::_tick() {
    const Clock::time_point now = Clock::now();
    const double elapsed = Seconds(now - lastTick_).count();
    std::vector<double> joints = sim_.extension<RobotState>().values().jointPos;
    const std::vector<double> before = joints;
    bool moving = false;
    const char* shown = nullptr;

    if (jog_) {
        joints = _jogged(joints, elapsed);
        // Asked after _jogged, which ends the jog itself when the arm cannot follow.
        moving = jog_.has_value();
        shown = "joging";
    } else if (sim_.extension<MotionSim>().read([](const MotionValues& v) { return v.running; })) {
        // Points finished within this tick make room for the next at once.
        for (;;) {
            if (!leg_ && !_startNext(joints)) break;
            if (leg_->from.empty()) _plan(*leg_, joints);
            // A leg without duration counts as done, which also avoids dividing by zero. Otherwise
            // this is the share of its time that has passed: 0.5 s into a 2 s leg gives 0.25, and
            // a joint going from 0 to 1 stands at 0.25. Cartesian targets are interpolated between
            // joint values in the same way, so the flange does not follow a straight line.
            const double done = leg_->duration.count() <= 0
                                    ? 1.0
                                    : Seconds(now - leg_->start).count() / Seconds(leg_->duration).count();
            if (done < 1.0) {
                for (std::size_t i = 0; i < joints.size() && i < leg_->to.size(); ++i) {
                    joints[i] = leg_->from[i] + (leg_->to[i] - leg_->from[i]) * done;
                }
                moving = true;
                shown = "idleing";
                break;
            }
            // An unreachable target leaves the joints where they are; only its feedback differs.
            if (leg_->reachable) joints = leg_->to;
            const Leg finished = std::move(*leg_);
            // Moving out of an optional does not empty it. Without the reset the loop would take
            // the spent leg for the current one and never fetch the next point.
            leg_.reset();
            // The joints are there before the feedback says so.
            _moveTo(joints, std::vector<double>(joints.size(), 0.0), nullptr);
            _finish(finished);
        }
    }

    std::vector<double> velocities(joints.size(), 0.0);
    if (moving && elapsed > 0.0) {
        for (std::size_t i = 0; i < joints.size() && i < before.size(); ++i) {
            // The mean over the tick, taken from the joints before any point was finished in it:
            // 0.02 travelled in 0.01 s gives 2 per second.
            velocities[i] = (joints[i] - before[i]) / elapsed;
        }
    }
    _moveTo(joints, velocities, moving ? shown : nullptr);
    // Ticks end when nothing moves, so whatever starts motion again has to go through _schedule.
    if (moving) _schedule();
}

bool RobotMotion::_startNext(const std::vector<double>& joints) {
    std::optional<MotionPoint> next = sim_.extension<MotionSim>().takeNext();
    if (!next) return false;
    leg_ = Leg{std::move(*next), {}, {}, {}, {}, true};
    _plan(*leg_, joints);
    return true;
}

// Sets the leg's end joints and duration from the point's target: an array is read as joints, a
// pose is solved for joints, and a point with only a "time" waits. Anything else keeps the zero
// duration and finishes in the same tick. It runs again in full after a halt, so a wait then
// starts over.
void RobotMotion::_plan(Leg& leg, const std::vector<double>& joints) {
    leg.from = joints;
    leg.to = joints;
    leg.start = Clock::now();
    leg.duration = Clock::duration::zero();
    leg.reachable = true;
    const Json::Value& point = leg.point.point;
    const Json::Value& target = point.isObject() ? point["point"] : Json::Value::nullSingleton();
    const Json::Value& traj = point.isObject() ? point["traj"] : Json::Value::nullSingleton();
    double seconds = 0.0;
    if (target.isArray()) {
        // Joints, then external axes the simulated arm has none of.
        for (Json::ArrayIndex i = 0; i < target.size() && i < leg.to.size(); ++i) {
            // An entry that is not a finite number leaves its joint where it is.
            if (target[i].isNumeric() && std::isfinite(target[i].asDouble())) leg.to[i] = target[i].asDouble();
        }
        const double rate = numberAt(traj, "jnt_speed").value_or(1.0);
        // A rate outside (0, 1] counts as 1. A largest step of 1 at rate 0.5 takes 2 / kJointSpeed
        // seconds.
        seconds = largestStep(leg.from, leg.to) / (kJointSpeed * (rate > 0.0 && rate <= 1.0 ? rate : 1.0));
    } else if (KDL::Frame pose; frameFromJson(target, pose)) {
        // A target that is no pose at all moves nothing, as a point without
        // one: the simulator takes whatever a test queues.
        auto& kinematics = sim_.extension<ArmKinematics>();
        Json::Value posture = target;
        // A tool set given with the target wins; the controller's stored one only fills the gap.
        if (!posture.isMember("tool_set")) {
            const Json::Value toolset = sim_.extension<RobotApiState>().values().toolset;
            if (toolset.isObject()) posture["tool_set"] = toolset;
        }
        const KDL::JntArray seed = jntArrayOf(joints, kinematics.joints());
        KDL::JntArray solved;
        if (kinematics.reach(posture, seed, solved)) {
            for (unsigned i = 0; i < solved.rows() && i < leg.to.size(); ++i) leg.to[i] = solved(i);
            const double travel = (kinematics.flange(solved).p - kinematics.flange(seed).p).Norm();
            double speed = numberAt(traj, "speed").value_or(0.0);
            // The speed falls back in steps: the point's own, then the default set on the queue,
            // then kCartesianSpeed, so the division below never meets zero.
            if (speed <= 0.0) {
                speed = sim_.extension<MotionSim>().read(
                    [](const MotionValues& v) { return v.defaultSpeed.isNumeric() ? v.defaultSpeed.asDouble() : 0.0; });
            }
            if (!std::isfinite(speed)) speed = 0.0;
            if (speed <= 0.0) speed = kCartesianSpeed;
            // The slower of the flange's path and the furthest joint decides. A pure turn of the
            // flange has no travel and would otherwise take no time.
            seconds = std::max(travel / speed, largestStep(leg.from, leg.to) / kJointSpeed);
        } else {
            leg.reachable = false;
        }
    } else if (auto wait = numberAt(point, "time")) {
        seconds = std::max(*wait, 0.0);
    }
    // The cap is applied while the value is still a double, because a huge wait would overflow the
    // clock's integer duration if converted first.
    leg.duration = std::chrono::duration_cast<Clock::duration>(
        std::min(Seconds(seconds), std::chrono::duration_cast<Seconds>(sim_.options().longestMove)));
}

void RobotMotion::_finish(const Leg& leg) {
    auto& motion = sim_.extension<MotionSim>();
    if (leg.reachable) {
        motion.reportFinished(MotionSim::feedback(leg.point.id, leg.point.index, "finish", 0));
    } else {
        motion.reportFailed(MotionSim::feedback(leg.point.id, leg.point.index, kUnreachable));
    }
}

std::vector<double> RobotMotion::_jogged(const std::vector<double>& joints, double seconds) {
    // This refers into jog_, so it must not be read after the reset further down.
    const Jog& jog = *jog_;
    std::vector<double> out = joints;
    const double step = jog.direction * jog.rate * seconds;
    if (jog.space == 5) {
        if (jog.index < out.size()) out[jog.index] += step * kJointSpeed;
        return out;
    }
    // Along or about an axis of the base (world, base, work object) or of the
    // flange (flange, tool).
    auto& kinematics = sim_.extension<ArmKinematics>();
    const KDL::JntArray q = jntArrayOf(joints, kinematics.joints());
    const KDL::Frame flange = kinematics.flange(q);
    KDL::Vector axis;
    // Indices 0 to 2 shift along X, Y, Z and 3 to 5 turn about them; index 4 gives 4 % 3 = 1, the
    // Y axis.
    if (jog.index < 6) axis(static_cast<int>(jog.index % 3)) = 1.0;
    const bool inFlange = jog.space == 1 || jog.space == 3;
    KDL::Frame target = flange;
    if (jog.index < 3) {
        target.p += (inFlange ? flange.M * axis : axis) * (step * kCartesianSpeed);
    } else if (jog.index < 6) {
        const KDL::Rotation turn = KDL::Rotation::Rot(axis, step * kJointSpeed);
        // Multiplying on the right turns about the flange's own axis, on the left about the
        // base's. Only the rotation changes, so the flange stays in place.
        target.M = inFlange ? flange.M * turn : turn * flange.M;
    }
    KDL::JntArray solved(kinematics.joints());
    if (!kinematics.track(target, std::nullopt, q, solved)) {
        // At the edge of the workspace the jog stops, as a controller's would.
        jog_.reset();
        return out;
    }
    for (unsigned i = 0; i < solved.rows() && i < out.size(); ++i) out[i] = solved(i);
    return out;
}

void RobotMotion::_moveTo(const std::vector<double>& joints, const std::vector<double>& velocities,
                          const char* moving) {
    sim_.extension<RobotState>().change([&](RobotStateValues& v) {
        v.jointPos = joints;
        v.jointVel = velocities;
        // Only "idle" gives way to a motion state and only the two motion states return to it, so
        // any other state is left alone.
        if (moving != nullptr && v.state == "idle") v.state = moving;
        if (moving == nullptr && (v.state == "idleing" || v.state == "joging")) v.state = "idle";
    });
    sim_.notifyChanged();
}

// --- real-time commands (real-time port's thread) ----------------------------

void RobotMotion::realtimeCommand(const RtCommandPacket& packet) {
    // Only a started motion moves the robot, and only by the commands of its
    // mode; in torque mode the simulated arm holds its joints and takes the
    // torques as its command.
    enum class Generator { none, joint, cartesian, torque };
    const Generator generator = sim_.extension<RtControlSim>().read([](const RtControlValues& v) {
        if (!v.moving) return Generator::none;
        if (v.controller == "torque") return Generator::torque;
        if (v.motionGenerator == "joint_position") return Generator::joint;
        return v.motionGenerator == "cartesian_position" ? Generator::cartesian : Generator::none;
    });
    if (generator == Generator::torque && packet.type == RtCommandPacket::Type::joint) {
        commandTorques(packet.values);
    } else if (generator == Generator::joint && packet.type == RtCommandPacket::Type::joint) {
        commandJoints(packet.values);
    } else if (generator == Generator::cartesian && packet.type == RtCommandPacket::Type::cartesian) {
        std::array<double, 16> pose{};
        std::copy(packet.values.begin(), packet.values.begin() + 16, pose.begin());
        std::optional<double> armAngle;
        if (packet.psiValid.value_or(0) != 0) armAngle = packet.values[16];
        commandPose(pose, armAngle);
    }
}

void RobotMotion::commandJoints(const std::vector<double>& joints) {
    sim_.extension<RobotState>().change([&](RobotStateValues& v) {
        // All values are checked before the first is written, so a command with a non-finite value
        // is dropped whole and never half applied.
        for (std::size_t i = 0; i < v.jointPos.size() && i < joints.size(); ++i) {
            if (!std::isfinite(joints[i])) return;
        }
        for (std::size_t i = 0; i < v.jointPos.size() && i < joints.size(); ++i) {
            // Must come before the position is overwritten, as it needs the old one: 0.500 to
            // 0.501 in one period is 1 per second.
            v.jointVel[i] = (joints[i] - v.jointPos[i]) / kRealtimePeriod;
            v.jointPos[i] = joints[i];
        }
    });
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

void RobotMotion::commandPose(const std::array<double, 16>& pose, std::optional<double> armAngle) {
    for (double value : pose) {
        if (!std::isfinite(value)) return;
    }
    // Tags the command with the start it belongs to, so that a fault can be tied to that motion
    // and not to a later one.
    const int motion = sim_.extension<RtControlSim>().read([](const RtControlValues& v) { return v.starts; });
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(poseMutex_);
        // A non-empty queue means a solving turn is already posted or running and will reach this
        // command too. Only the first command into an empty queue has to post one.
        post = poseCommands_.empty();
        poseCommands_.push_back(PoseCommand{pose, armAngle, motion});
    }
    if (post) asio::post(sim_.ioContext(), [this] { _solvePoseCommands(); });
}

void RobotMotion::_solvePoseCommands() {
    // One command a turn, so that requests are answered between them.
    if (_solveNextPose()) asio::post(sim_.ioContext(), [this] { _solvePoseCommands(); });
}

// Empties the queue in one go; a turn still posted then finds nothing and ends. It must not run
// alongside those turns: two solvers would copy the same front command and then remove two.
void RobotMotion::solvePoseCommands() {
    while (_solveNextPose()) {
    }
}

bool RobotMotion::_solveNextPose() {
    PoseCommand command;
    {
        std::lock_guard<std::mutex> lock(poseMutex_);
        if (poseCommands_.empty()) return false;
        // Copied so that the lock is free during solving and the real-time thread can go on adding
        // commands.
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
    // that has ended.
    if (command.motion == faultedMotion_) return;
    const std::array<double, 16>& pose = command.pose;
    auto& kinematics = sim_.extension<ArmKinematics>();
    // Read at solving time, so each command starts from the joints the one before it left.
    const KDL::JntArray seed = jntArrayOf(sim_.extension<RobotState>().values().jointPos, kinematics.joints());
    // The pose is a 4 by 4 matrix stored row by row: the rotation fills the first three columns,
    // and the translation sits at 3, 7 and 11.
    const KDL::Frame target(
        KDL::Rotation(pose[0], pose[1], pose[2], pose[4], pose[5], pose[6], pose[8], pose[9], pose[10]),
        KDL::Vector(pose[3], pose[7], pose[11]));
    KDL::JntArray solved(kinematics.joints());
    if (!kinematics.track(target, command.armAngle, seed, solved)) {
        _fault(command.motion);
        return;
    }
    commandJoints(std::vector<double>(solved.data.data(), solved.data.data() + solved.rows()));
}

void RobotMotion::_fault(int motion) {
    // Set even if the motion has already stopped, so that its remaining queued commands are
    // skipped.
    faultedMotion_ = motion;
    bool current = false;
    sim_.extension<RtControlSim>().change([&](RtControlValues& v) {
        // Compared and cleared in one change, so a motion started since then is not stopped by an
        // old command's fault.
        current = v.moving && v.starts == motion;
        if (current) v.moving = false;
    });
    // A motion stopped meanwhile has nobody left to tell.
    if (!current) return;
    auto& udp = sim_.extension<UdpSim>();
    udp.setErrorFlag(kCartesianFault);
    std::string fault(20, '\0');
    fault[kCartesianFault] = 1;
    udp.sendErrorDatagram(fault);
    sim_.notifyChanged();
}

}  // namespace tandu::sim
