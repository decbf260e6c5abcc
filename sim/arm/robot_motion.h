#pragma once

// What moves the simulated robot's joints (RobotStateValues::jointPos): the
// queued motion commands one point after another, jogging, and real-time
// commands. Every channel then reads those joints: the queries, the state
// stream, and the poses, which are their forward kinematics.
//
//   auto& motion = sim->extension<MotionSim>();
//   ... client queues {"c": {"move.j": {"point": [0, 0, 0, 0, 0, 0]}}, "id": "absj#0"}
//       and sends "move.continue" ...
//   motion.waitForFinished(1, 5s);          // "finish" sent once the joints got there
//   sim->extension<RobotState>().values().jointPos;   // 0, 0, 0, 0, 0, 0
//
// Threads: queued points and jogs move on a timer of the controller's I/O
// thread (every kTick while anything moves); run, halt, drop, jog and endJog
// are called there, by the motion handlers. A point runs from where the
// joints are to its target, interpolated joint by joint, in a time set by
// its speed; a Cartesian target goes through the arm's inverse kinematics
// (ArmKinematics::reach, from the joints where they stand, to joints inside
// their ranges) once, when the point starts. A target the arm cannot reach
// stops the queue with an inverse-kinematics error (MotionSim::reportFailed)
// and the joints stay; so does a target it reaches only past the joints'
// ranges (JointLimits), with the error of a target over the limits. No
// joint turns faster than its speed, between two ticks too: a tick late on
// a busy machine moves the joints no further than one on time (the move then
// takes longer). Real-time joint commands move
// the joints on the real-time port's thread as they arrive (commandJoints);
// torque-mode commands set the commanded torques (commandTorques). A
// real-time Cartesian command (commandPose) is solved on the I/O thread, in
// the order they came: the real-time port's thread only hands it over, so
// that it takes in every datagram however slow the kinematics run (a socket
// buffer that fills drops commands). The state publisher only copies the
// joints and torques.

#include <array>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <asio/steady_timer.hpp>

#include "sim/arm/motion_sim.h"
#include "sim/server/sim_controller.h"
#include "sim/server/udp_sim.h"

namespace tandu::sim {

class RobotMotion : public Extension {
public:
    // Period of the timer that moves queued points and jogs.
    static constexpr std::chrono::milliseconds kTick{4};
    // Fastest joint, rad/s, at a joint speed of 1 (and for joints of a
    // Cartesian move); the flange's speed, m/s, when a move gives none and no
    // default speed was set.
    static constexpr double kJointSpeed = 1.5;
    static constexpr double kCartesianSpeed = 0.25;

    explicit RobotMotion(SimController& sim);
    void shutdown() override;

    // --- I/O thread --------------------------------------------------------
    // Works through MotionSim's queue while it is running.
    void run();
    // Stops the joints where they are; the point under way resumes on the
    // next run.
    void halt();
    // Forgets the point under way: the queue was reset.
    void drop();
    // Stops the joints where they are and hands over the point under way,
    // which will not resume: the queue was ended.
    std::optional<MotionPoint> abandon();
    // True while a point is under way or halted part way.
    bool underWay() const { return leg_.has_value(); }
    // Moves the joints as a "move.jog" asks ({"space", "rate", "step",
    // "index", "direction"}) by its step (mm along an axis, degrees of a
    // joint, a turn or a 7-axis arm's elbow, whose flange then holds its
    // pose), or until endJog. A Cartesian jog goes as fast as the joints'
    // speeds allow, slower near a singularity; a jog stops by itself after its
    // step, at a joint's limit and at the edge of the workspace, and the
    // operation state then reads "jog" until endJog (a moving jog reads
    // "joging").
    void jog(const Json::Value& param);
    void endJog();

    // --- real-time port's thread -------------------------------------------
    // A command that arrived on the real-time port: moves the joints while a
    // real-time motion runs in the command's mode (commandJoints, commandPose).
    void realtimeCommand(const RtCommandPacket& packet);
    // A joint-position command from `sender`: the joints are there from the
    // next state packet on. Values past the axis count are ignored, a
    // non-finite one drops the command. A command past a joint's range, or
    // one a joint cannot turn to within one cycle at its speed, ends the
    // motion `motion` as a controller's fault does (flag 7 and flag 3) and
    // moves nothing; see commandPose.
    void commandJoints(const std::vector<double>& joints, int motion, const asio::ip::udp::endpoint& sender);
    // A torque command: the torques commanded from the next state packet on
    // (RobotStateValues::commandedTorque); the joints hold. Values past the
    // axis count are ignored, a non-finite one drops the command.
    void commandTorques(const std::vector<double>& torques);
    // A Cartesian command (the flange in the base, row-major), on the I/O
    // thread after those handed over before it: the joints move on to it from
    // where they are (ArmKinematics::track). One the arm cannot reach from
    // there, or only past a joint's range or faster than a joint turns within
    // one cycle, ends the real-time motion as a controller's fault does: the
    // motion stops (RtControlValues::moving), the state packets carry fault
    // flag 8 (a commanded Cartesian position past the arm's limits) until
    // the next "start_move" or "recover_error", and a fault datagram with
    // that flag goes to `sender`, whose command it was (UdpSim's command
    // target when no sender is known); the rest of the motion's commands
    // move nothing.
    void commandPose(const std::array<double, 16>& pose, std::optional<double> armAngle,
                     const asio::ip::udp::endpoint& sender);
    // I/O thread: moves the joints through every Cartesian command handed
    // over so far, at once (a "stop_move" comes after them).
    void solvePoseCommands();
    // Ends the real-time motion running, if any, with fault `flag`, the
    // datagram going to the sender of the last command (UdpSim's command
    // target); `cause` is kept as RtControlValues::stoppedBy. Any thread.
    void faultRealtime(int flag, const std::string& cause);

private:
    // How a queued point ends.
    enum class Outcome { reached, overLimit, outOfReach };
    // One queued point on its way.
    struct Leg {
        MotionPoint point;
        std::vector<double> from, to;
        double done = 0.0;     // seconds of the leg moved so far
        double seconds = 0.0;  // the leg's time
        // The most seconds of the leg one tick moves: no joint turns
        // further than its speed allows in one tick.
        double mostPerTick = 0.0;
        Outcome outcome = Outcome::reached;
    };
    struct Jog {
        int space = 0;
        double rate = 0.0;
        unsigned index = 0;
        double direction = 1.0;
        // What is left of the step: rad (a joint, a turn, the elbow's arm
        // angle) or m (along an axis).
        double remaining = std::numeric_limits<double>::infinity();
    };

    void _schedule();
    void _tick();
    // Starts the next queued point from the present joints; false when none.
    bool _startNext(const std::vector<double>& joints);
    // Target joints and time of a point from `joints`; unreachable when its
    // Cartesian target is out of reach or malformed.
    void _plan(Leg& leg, const std::vector<double>& joints);
    void _finish(const Leg& leg);
    struct PoseCommand {
        std::array<double, 16> pose;
        std::optional<double> armAngle;
        int motion = 0;  // RtControlValues::starts when it came
        asio::ip::udp::endpoint sender;
    };
    // Moves the joints to those of a real-time command: 0, or the fault flag
    // that refuses it (`pastRange` for a joint past its range, `tooFast` for
    // one it cannot turn to within a cycle), the joints unchanged.
    int _follow(const std::vector<double>& joints, int pastRange, int tooFast);
    // Moves the joints through the Cartesian commands handed over, in order
    // (I/O thread), one a turn.
    void _solvePoseCommands();
    // Solves the oldest command handed over, if any; true when more wait.
    bool _solveNextPose();
    void _solvePose(const PoseCommand& command);
    // Ends real-time motion `motion` with fault `flag`, when it still runs,
    // telling `sender` (UdpSim's command target when unspecified, port 0)
    // and keeping `cause`. Either thread.
    void _fault(int motion, int flag, const asio::ip::udp::endpoint& sender, const std::string& cause);
    std::vector<double> _jogged(const std::vector<double>& joints, double seconds);
    // Moves the joints from `from`, where they were read, to `joints` and
    // writes the velocities, switching the operation state of queued motion
    // and jogs to `shown` ("idleing", "joging" while the robot moves, "jog"
    // after a jog stopped by itself), or back to "idle" with none. Joints
    // that another thread set since they were read (a real-time command, a
    // test placing the arm) stay as it set them: the move is computed from a
    // posture that is gone.
    void _moveTo(const std::vector<double>& from, const std::vector<double>& joints,
                 const std::vector<double>& velocities, const char* shown);

    SimController& sim_;
    asio::steady_timer timer_;
    bool ticking_ = false;
    bool shutDown_ = false;
    Clock::time_point lastTick_;
    std::optional<Leg> leg_;
    std::optional<Jog> jog_;

    std::mutex poseMutex_;
    // Cartesian commands handed over and not yet solved; while there are any
    // a solution is posted.
    std::deque<PoseCommand> poseCommands_;
    // The real-time motion a command could not be followed in (I/O thread).
    int faultedMotion_ = -1;
};

}  // namespace tandu::sim
