#pragma once

// The rule by which a robot's gate (robot_gate.h) lets calls through, as a
// state and its transitions, with no lock, wait or I/O: RobotGate holds one
// under its mutex and waits on its condition variable while a step says
// `wait`; tests/python_gate runs every interleaving of a small scope of
// threads, robots and deliveries against it.
//
// The rule, for one robot:
// - A changing call enters unless a lifecycle call is under way (waiting for
//   its turn or running); it is refused then.
// - A reading call enters unless a lifecycle call is under way. Then it
//   waits for the lifecycle call's end, but only on a thread that delivers
//   no event and only while no event of this robot is being delivered:
//   otherwise it is refused, at once or as soon as such a delivery begins.
//   A lifecycle call made on a thread that is not delivering joins the
//   robot's callback threads (the library's), and the delivery on one of
//   them may wait for anything, the waiting call included.
// - A lifecycle call is refused beside another one, and on a thread that is
//   already inside a call that passed a gate (an event delivered within
//   that call): it would wait for that very call. Otherwise it is under way
//   at once and runs once the calls under way have returned; calls arriving
//   meanwhile follow the two rules above.
// - A deletion of the robot is a lifecycle call that runs at once, without
//   waiting for the calls under way of the objects the robot handed out.
//
// Whatever waits at a gate holds no passage: a reading call waits only on a
// thread that delivers nothing (a call is entered within another only from
// a delivery), a lifecycle call only on a thread inside no call. So no
// cycle of waits runs through the gates alone; tests/python_gate adds the
// library's waits and the callbacks' hand-offs.

namespace pythonBind {

/// What the rule knows of the thread a call is made on.
struct CallingThread {
    bool delivering = false;   // delivers an event of any robot
    bool insideACall = false;  // holds a passage of some gate already
};

class GateRule {
public:
    /// What a call does next: goes through, is refused (sends nothing), or
    /// waits for the state to change and asks again.
    enum class Step { enter, refuse, wait };
    enum class Lifecycle { none, waiting, running };

    /// A reading or changing call's step, on arrival and after each wait.
    Step ordinary(bool reading, CallingThread thread) const {
        if (lifecycle_ == Lifecycle::none) return Step::enter;
        if (!reading || thread.delivering || deliveries_ > 0) return Step::refuse;
        return Step::wait;
    }
    void ordinaryEnters() { ++calls_; }
    void ordinaryLeaves() { --calls_; }

    /// A lifecycle call's arrival: false when refused; otherwise it is under
    /// way, waiting for its turn (lifecycleMayRun, then lifecycleRuns, or
    /// lifecycleGivesUp when its wait is ended from outside).
    bool lifecycleArrives(CallingThread thread) {
        if (lifecycle_ != Lifecycle::none || thread.insideACall) return false;
        lifecycle_ = Lifecycle::waiting;
        return true;
    }
    bool lifecycleMayRun() const { return calls_ == 0; }
    void lifecycleRuns() { lifecycle_ = Lifecycle::running; }
    void lifecycleGivesUp() { lifecycle_ = Lifecycle::none; }
    void lifecycleEnds() { lifecycle_ = Lifecycle::none; }

    /// The robot's deletion: runs at once unless another lifecycle call is
    /// under way (false); ends with lifecycleEnds.
    bool deletionBegins() {
        if (lifecycle_ != Lifecycle::none) return false;
        lifecycle_ = Lifecycle::running;
        return true;
    }

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins() { ++deliveries_; }
    void deliveryEnds() { --deliveries_; }

    int calls() const { return calls_; }
    int deliveries() const { return deliveries_; }
    Lifecycle lifecycle() const { return lifecycle_; }

private:
    int calls_ = 0;  // reading and changing calls that entered and have not left
    int deliveries_ = 0;
    Lifecycle lifecycle_ = Lifecycle::none;
};

}  // namespace pythonBind
