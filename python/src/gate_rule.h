#pragma once

// What a Python robot's gate (robot_gate.h) adds to the library's lifecycle
// rule (src/lifetime/lifecycle_rule.h), as a state and its transitions, with
// no lock, wait or I/O: RobotGate holds one under its mutex and waits on its
// condition variable while a step says `wait`; tests/python_gate runs every
// interleaving of a small scope of threads, robots and deliveries, of both
// languages' calls, against the two.
//
// The library's rule orders lifecycle calls against each other and against
// callbacks; Python threads also reach a robot beside them, since the
// adapters release the interpreter lock. So the gate keeps a lifecycle rule
// of its own for the module's lifecycle calls, and adds, for one robot:
// - A changing call (another lifecycle call included) is refused while a
//   lifecycle call is under way (waiting for its turn or running).
// - A reading call then waits for the lifecycle call's end, but only on a
//   thread that delivers no event and only while no event of this robot is
//   being delivered: otherwise it is refused, at once or as soon as such a
//   delivery begins. The lifecycle call joins the robot's callback threads,
//   whose delivery may wait for anything, the waiting call included.
// - A lifecycle call takes its turn once the calls under way have returned;
//   made on a thread already inside a call that passed a gate (an event
//   delivered within that call), it is refused: it would wait for that very
//   call.
// - The robot's deletion is a lifecycle call that runs at once, without
//   waiting for the calls under way of the objects the robot handed out.
//
// Whatever waits at a gate holds no passage: a reading call waits only on a
// thread that delivers nothing (a call is entered within another only from
// a delivery), a lifecycle call only on a thread inside no call. So no
// cycle of waits runs through the gates alone; tests/python_gate adds the
// library's waits and the callbacks' hand-offs.

#include "lifetime/lifecycle_rule.h"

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
    using Lifecycle = qorvex::internal::LifecycleRule::Phase;

    /// A reading or changing call's step, on arrival and after each wait.
    Step ordinary(bool reading, CallingThread thread) const {
        if (lifecycle() == Lifecycle::none) return Step::enter;
        if (!reading || thread.delivering || deliveries_ > 0) return Step::refuse;
        return Step::wait;
    }
    void ordinaryEnters() { ++calls_; }
    void ordinaryLeaves() { --calls_; }

    /// A lifecycle call's arrival: false when refused; otherwise it is under
    /// way, waiting for its turn (lifecycleMayRun, then lifecycleRuns, or
    /// lifecycleGivesUp when its wait is ended from outside).
    bool lifecycleArrives(CallingThread thread) {
        if (lifecycle() != Lifecycle::none || thread.insideACall) return false;
        turn_ = life_.arrives();
        return true;
    }
    bool lifecycleMayRun() const { return calls_ == 0 && life_.hasTurn(turn_); }
    void lifecycleRuns() { life_.runs(); }
    void lifecycleGivesUp() { life_.ends(turn_, false); }
    void lifecycleEnds() { life_.ends(turn_, true); }

    /// The robot's deletion: runs at once unless another lifecycle call is
    /// under way (false); ends with lifecycleEnds.
    bool deletionBegins() {
        if (lifecycle() != Lifecycle::none) return false;
        turn_ = life_.arrives();
        life_.runs();
        return true;
    }

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins() { ++deliveries_; }
    void deliveryEnds() { --deliveries_; }

    int calls() const { return calls_; }
    int deliveries() const { return deliveries_; }
    Lifecycle lifecycle() const { return life_.phase(); }

private:
    int calls_ = 0;  // reading and changing calls that entered and have not left
    int deliveries_ = 0;
    qorvex::internal::LifecycleRule life_;
    // The turn of the one lifecycle call under way, if any.
    qorvex::internal::LifecycleRule::Ticket turn_ = 0;
};

}  // namespace pythonBind
