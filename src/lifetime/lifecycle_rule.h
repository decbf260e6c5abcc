#pragma once

// The rule that orders one robot's lifecycle calls (connection,
// disconnection, switch of the motion-control mode, the robot's end) against
// each other and against the callbacks that make them, as a state and its
// transitions, with no lock, wait or I/O. The library's lifecycle calls
// consult one under their robot's mutex (callback_scope.h); the Python
// module's gate consults one per robot for its own lifecycle calls and adds
// what Python alone needs (python/src/gate_rule.h). Both are explored over
// every interleaving of a small scope in tests/python_gate.
//
// The rule, for one robot:
// - A lifecycle call is under way from its arrival to its end. It takes its
//   turn after every call under way that arrived before it and has not given
//   its turn up; it then runs, until it ends.
// - It waits for the robot's callbacks (the threads running them) as well.
//   So made inside a callback, which such a wait can close into a cycle, it
//   may wait only when no callback of this robot on another thread is inside
//   a lifecycle call (marked here), and, inside a callback of this very
//   robot, only when no other thread's lifecycle call on it is under way:
//   that one may be waiting for this callback. Otherwise it gives its turn up
//   at once and is refused (the end, which cannot be, finishes elsewhere).
//   Marking comes before looking: of two such calls at least one sees the
//   other's mark.
// - A lifecycle call made on one thread inside another on the same robot
//   runs in that one's turn.
// - The end runs on the calling thread unless it may not wait there, or the
//   thread is one it must join: then on a thread of its own. A wait for such
//   ends is never made inside a callback, which they may be waiting for.

#include <cstdint>
#include <set>

namespace qorvex::internal {

class LifecycleRule {
public:
    using Ticket = std::uint64_t;
    /// Whether a lifecycle call is under way, and whether one runs.
    enum class Phase { none, waiting, running };

    /// What the rule knows of the thread a lifecycle call is made on.
    struct Caller {
        bool inCallback = false;  // runs a callback (of a robot or not)
        bool inThisRobotsCallback = false;
        int ownMarks = 0;  // marks this thread's lifecycle calls put on this robot (markedInCallback)
        int ownCalls = 1;  // this thread's lifecycle calls on this robot under way, the asking one included
    };

    /// A lifecycle call arrives: under way from now, its turn behind those
    /// that arrived before it. Counted and numbered in one step, so that a
    /// call that did not see this one under way holds an earlier turn.
    Ticket arrives() {
        ++underWay_;
        const Ticket ticket = nextTicket_++;
        turns_.insert(ticket);
        return ticket;
    }
    /// Whether the call holding `ticket` has its turn.
    bool hasTurn(Ticket ticket) const { return !turns_.empty() && *turns_.begin() == ticket; }
    /// Whether `caller` may wait for its turn and for the robot's callbacks;
    /// when not, it gives its turn up and is refused.
    bool mayWait(const Caller& caller) const {
        if (!caller.inCallback) return true;
        return markedInCallbacks_ <= caller.ownMarks && (!caller.inThisRobotsCallback || underWay_ <= caller.ownCalls);
    }
    /// Whether a call that may wait waits for its turn: not inside another
    /// of its thread's on this robot, whose turn it runs in.
    static bool waitsForTurn(const Caller& caller) { return caller.ownCalls == 1; }

    /// The call holding `ticket` runs (it has its turn, or runs in another's).
    void runs() { ++running_; }
    /// Gives the turn up and lets the calls behind go; the call stays under
    /// way until it ends.
    void givesUpTurn(Ticket ticket) { turns_.erase(ticket); }
    /// The call holding `ticket` ends; `ran` when it ran (runs).
    void ends(Ticket ticket, bool ran) {
        turns_.erase(ticket);
        --underWay_;
        if (ran) --running_;
    }

    /// A lifecycle call made inside a callback of this robot: marked for the
    /// call's whole run.
    void markedInCallback() { ++markedInCallbacks_; }
    void unmarkedInCallback() { --markedInCallbacks_; }

    /// Where the robot's end runs: here, unless it may not wait (mayWait) or
    /// the calling thread is one the end joins.
    static bool endRunsHere(bool mayWait, bool onAThreadItJoins) { return mayWait && !onAThreadItJoins; }
    /// Whether a thread may wait for ends run on threads of their own.
    static bool mayAwaitEndsElsewhere(bool inCallback) { return !inCallback; }

    Phase phase() const {
        if (underWay_ == 0) return Phase::none;
        return running_ > 0 ? Phase::running : Phase::waiting;
    }
    int underWay() const { return underWay_; }
    int markedInCallbacks() const { return markedInCallbacks_; }

private:
    int underWay_ = 0;
    int running_ = 0;
    int markedInCallbacks_ = 0;
    // The turns still held, by ticket: the smallest has the turn.
    std::set<Ticket> turns_;
    Ticket nextTicket_ = 0;
};

}  // namespace qorvex::internal
