// The Python module's gate rule (python/src/gate_rule.h) over every
// interleaving of a small world: two robots, three threads, each thread
// making one call of each kind (reading, changing, lifecycle) on either
// robot, on a plain thread, inside the delivery of either robot's event,
// inside a motion request that delivers its robot's event within, or inside
// both; and deliveries that hand a reading or changing call to another
// thread and wait for it; on a plain thread also a robot's deletion, and a
// lifecycle call that gives up its wait for its turn (Ctrl-C on the main
// thread). The library's part is modelled as it behaves: a lifecycle call
// or deletion joins its robot's callback threads (waits until no other
// thread delivers an event of that robot); made in a callback, a lifecycle
// call first marks the robots whose events its thread delivers, and the
// library refuses it when a thread delivering its robot's event is inside a
// lifecycle call that marked so. In every state reached:
// - some thread can move until all have finished (no cycle of waits);
// - no call of a robot runs beside a running lifecycle call of that robot,
//   and none enters while one is under way or a deletion runs;
// - a refused call holds nothing and counts nowhere (it sends nothing),
//   and is refused only beside a lifecycle call of its robot or, for a
//   lifecycle call, inside another call; a read is refused only where it
//   could not wait (below);
// - only a read waits, only on a thread that delivers nothing while no
//   event of its robot is delivered: a changing call never waits, and a
//   read that waits gets through once the lifecycle call has ended (it
//   would be refused without a reason, or wait for ever, otherwise).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "gate_rule.h"

namespace {

using pythonBind::CallingThread;
using pythonBind::GateRule;

enum class Kind { reading, changing, lifecycle, deletion };
enum class Op { deliveryBegins, deliveryEnds, arrive, admit, mark, join, leave, hand, awaitHanded, receive, complete };

struct Instruction {
    Op op;
    int robot = 0;  // a robot, or for hand/awaitHanded the thread handed to
    Kind kind = Kind::reading;
    int skip = 0;            // arrive: instructions to pass over when refused; admit: when given up
    bool mayGiveUp = false;  // admit: the wait for the turn may be ended from outside
};

using Program = std::vector<Instruction>;

constexpr int kRobots = 2;
constexpr int kThreads = 3;

const char* name(Kind kind) {
    switch (kind) {
        case Kind::reading:
            return "reading";
        case Kind::changing:
            return "changing";
        case Kind::lifecycle:
            return "lifecycle";
        case Kind::deletion:
            return "deletion";
    }
    return "?";
}

// --- programs -------------------------------------------------------------

Program call(Kind kind, int robot) {
    switch (kind) {
        case Kind::lifecycle:
            return {{Op::arrive, robot, kind, 5},
                    {Op::admit, robot, kind, 4},
                    {Op::mark, robot},
                    {Op::join, robot},
                    {Op::leave, robot, kind}};
        case Kind::deletion:
            // The deletion of the robot object joins the library's threads.
            return {{Op::arrive, robot, kind, 3}, {Op::join, robot}, {Op::leave, robot, kind}};
        default:
            return {{Op::arrive, robot, kind, 2}, {Op::leave, robot, kind}};
    }
}

// A lifecycle call on the main thread, whose wait for its turn Ctrl-C may end.
Program callGivingUp(int robot) {
    Program program = call(Kind::lifecycle, robot);
    program[1].mayGiveUp = true;
    return program;
}

Program delivery(int robot, const Program& body) {
    Program program{{Op::deliveryBegins, robot}};
    program.insert(program.end(), body.begin(), body.end());
    program.push_back({Op::deliveryEnds, robot});
    return program;
}

// A motion request on `robot` that delivers the robot's event within it.
Program requestDelivering(int robot, const Program& body) {
    Program inner = delivery(robot, body);
    Program program{{Op::arrive, robot, Kind::changing, static_cast<int>(inner.size()) + 2}};
    program.insert(program.end(), inner.begin(), inner.end());
    program.push_back({Op::leave, robot, Kind::changing});
    return program;
}

Program handAndWait(int server) { return {{Op::hand, server}, {Op::awaitHanded, server}}; }

Program serve(Kind kind, int robot) {
    Program program{{Op::receive}};
    Program made = call(kind, robot);
    program.insert(program.end(), made.begin(), made.end());
    program.push_back({Op::complete});
    return program;
}

std::string describe(const Program& program) {
    std::ostringstream text;
    for (std::size_t index = 0; index < program.size(); ++index) {
        const Instruction& step = program[index];
        switch (step.op) {
            case Op::deliveryBegins:
                text << "deliver(" << step.robot << ")[";
                break;
            case Op::deliveryEnds:
                text << "] ";
                break;
            case Op::arrive:
                text << name(step.kind) << "(" << step.robot << ")";
                if (step.kind == Kind::lifecycle && program[index + 1].mayGiveUp) text << " giving up";
                if (step.kind == Kind::changing && step.skip > 2) text << "{";
                text << " ";
                break;
            case Op::leave:
                if (step.kind == Kind::changing) text << "} ";
                break;
            case Op::hand:
                text << "hand to " << step.robot << " and wait ";
                break;
            case Op::receive:
                text << "serve: ";
                break;
            default:
                break;
        }
    }
    return text.str();
}

// --- the world --------------------------------------------------------------

struct Holding {
    Kind kind;
    int robot;
};

// A stack kept in place, as deep as the programs nest: the explorer copies
// the world at every step, and under AddressSanitizer the heap copies of a
// vector per stack took four fifths of its time.
template <class T>
class NestingStack {
public:
    void push_back(const T& item) {
        if (size_ == kDepth) throw std::length_error("the programs nest deeper than the explorer's stacks");
        items_[size_++] = item;
    }
    void pop_back() { --size_; }
    bool empty() const { return size_ == 0; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }

private:
    static constexpr std::size_t kDepth = 4;
    std::array<T, kDepth> items_{};
    std::size_t size_ = 0;
};

struct ThreadState {
    int pc = 0;
    NestingStack<int> delivering;  // the robots whose events it delivers, innermost last
    bool marking = false;          // inside a lifecycle call made in a callback, which marked them
    int waitingToRun = -1;         // a robot whose lifecycle call this thread has under way, not yet running
    NestingStack<Holding> holding;
    bool handed = false;     // a call was handed to this thread
    bool completed = false;  // ... and has returned
};

template <class Rule>
struct World {
    std::array<Rule, kRobots> gates{};
    std::array<ThreadState, kThreads> threads{};

    std::uint64_t key() const {
        std::uint64_t key = 0;
        const auto put = [&key](unsigned value, unsigned bits) { key = (key << bits) | value; };
        for (const Rule& gate : gates) {
            put(static_cast<unsigned>(gate.calls()), 3);
            put(static_cast<unsigned>(gate.deliveries()), 3);
            put(static_cast<unsigned>(gate.lifecycle()), 2);
        }
        for (const ThreadState& thread : threads) {
            put(static_cast<unsigned>(thread.pc), 5);
            put(thread.handed, 1);
            put(thread.completed, 1);
            put(thread.marking, 1);
            // What a thread holds follows from its program counter, but
            // for a call refused, which passed over its body.
            unsigned held = 0;
            for (const Holding& holding : thread.holding) held = held * 7 + 1 + static_cast<unsigned>(holding.kind);
            put(held, 6);
        }
        return key;
    }
};

template <class Rule = GateRule>
class Explorer {
public:
    explicit Explorer(std::array<Program, kThreads> programs) : programs_(std::move(programs)) {}

    // Empty when every state reached keeps the properties; else what broke
    // and the steps that led there.
    std::string run() {
        World<Rule> world;
        explore(world);
        return failure_;
    }

private:
    bool done(const World<Rule>& world, int thread) const {
        return world.threads[thread].pc >= static_cast<int>(programs_[thread].size());
    }

    // A thread waiting to be handed a call that its hander, refused before
    // the hand-off, will never make.
    bool neverHanded(const World<Rule>& world, int thread) const {
        if (done(world, thread) || programs_[thread][world.threads[thread].pc].op != Op::receive ||
            world.threads[thread].handed) {
            return false;
        }
        for (int other = 0; other < kThreads; ++other) {
            if (other != thread && !done(world, other)) return false;
        }
        return true;
    }

    static CallingThread callingThread(const ThreadState& thread) {
        return CallingThread{!thread.delivering.empty(), !thread.holding.empty()};
    }

    // Whether another thread has a lifecycle call of `robot` under way, or
    // deletes it.
    static bool lifecycleUnderway(const World<Rule>& world, int robot, int except) {
        for (int other = 0; other < kThreads; ++other) {
            if (other == except) continue;
            const ThreadState& thread = world.threads[other];
            if (thread.waitingToRun == robot) return true;
            for (const Holding& holding : thread.holding) {
                if ((holding.kind == Kind::lifecycle || holding.kind == Kind::deletion) && holding.robot == robot)
                    return true;
            }
        }
        return false;
    }

    static bool delivers(const ThreadState& thread, int robot) {
        for (int delivered : thread.delivering) {
            if (delivered == robot) return true;
        }
        return false;
    }

    // Whether a thread but `except` delivers an event of `robot`: the
    // library's lifecycle call waits for it.
    static bool deliveredElsewhere(const World<Rule>& world, int robot, int except) {
        for (int other = 0; other < kThreads; ++other) {
            if (other != except && delivers(world.threads[other], robot)) return true;
        }
        return false;
    }

    static bool deliveredAnywhere(const World<Rule>& world, int robot) { return deliveredElsewhere(world, robot, -1); }

    // Whether a thread but `except` delivers an event of `robot` inside a
    // lifecycle call made there.
    static bool markedDelivering(const World<Rule>& world, int robot, int except) {
        for (int other = 0; other < kThreads; ++other) {
            const ThreadState& thread = world.threads[other];
            if (other != except && thread.marking && delivers(thread, robot)) return true;
        }
        return false;
    }

    void fail(const std::string& what) {
        if (!failure_.empty()) return;
        std::ostringstream text;
        text << what << "\nprograms:";
        for (int thread = 0; thread < kThreads; ++thread)
            text << "\n  " << thread << ": " << describe(programs_[thread]);
        text << "\nsteps (thread:instruction):";
        for (const auto& [thread, pc] : trace_) text << " " << thread << ":" << pc;
        failure_ = text.str();
    }

    void checkState(const World<Rule>& world) {
        for (int robot = 0; robot < kRobots; ++robot) {
            int calls = 0;
            int running = 0;
            int deleting = 0;
            int waiting = 0;
            for (const ThreadState& thread : world.threads) {
                if (thread.waitingToRun == robot) ++waiting;
                for (const Holding& holding : thread.holding) {
                    if (holding.robot != robot) continue;
                    if (holding.kind == Kind::lifecycle) {
                        ++running;
                    } else if (holding.kind == Kind::deletion) {
                        ++deleting;  // beside the calls of the objects it handed out
                    } else {
                        ++calls;
                    }
                }
            }
            if (running > 0 && calls > 0) fail("a call runs beside a lifecycle call of robot " + std::to_string(robot));
            const Rule& gate = world.gates[robot];
            const GateRule::Lifecycle expected = running + deleting > 0 ? GateRule::Lifecycle::running
                                                 : waiting > 0          ? GateRule::Lifecycle::waiting
                                                                        : GateRule::Lifecycle::none;
            if (gate.calls() != calls || gate.lifecycle() != expected || running + deleting + waiting > 1) {
                fail("the gate of robot " + std::to_string(robot) + " counts what no thread holds");
            }
        }
    }

    // Applies `thread`'s next step to `world`; false when it cannot move.
    bool step(World<Rule>& world, int index) {
        ThreadState& thread = world.threads[index];
        const Instruction& instruction = programs_[index][thread.pc];
        Rule& gate = world.gates[instruction.robot];
        switch (instruction.op) {
            case Op::deliveryBegins:
                gate.deliveryBegins();
                thread.delivering.push_back(instruction.robot);
                break;
            case Op::deliveryEnds:
                gate.deliveryEnds();
                thread.delivering.pop_back();
                break;
            case Op::arrive: {
                const CallingThread calling = callingThread(thread);
                const bool reading = instruction.kind == Kind::reading;
                // Where a read may wait for the lifecycle call's end: it may
                // wait for nothing that waits for it.
                const bool mayWait = reading && !calling.delivering && !deliveredAnywhere(world, instruction.robot);
                bool refused = false;
                if (instruction.kind == Kind::lifecycle) {
                    refused = !gate.lifecycleArrives(calling);
                    if (!refused) thread.waitingToRun = instruction.robot;
                } else if (instruction.kind == Kind::deletion) {
                    refused = !gate.deletionBegins();
                    if (!refused) {
                        if (lifecycleUnderway(world, instruction.robot, index))
                            fail("a deletion began while a lifecycle call of its robot was under way");
                        thread.holding.push_back({instruction.kind, instruction.robot});
                    }
                } else {
                    const GateRule::Step next = gate.ordinary(reading, calling);
                    if (next == GateRule::Step::wait) {
                        if (!mayWait)
                            fail(std::string("a ") + name(instruction.kind) + " call waited where it must be refused");
                        return false;
                    }
                    refused = next == GateRule::Step::refuse;
                    if (!refused) {
                        if (lifecycleUnderway(world, instruction.robot, index))
                            fail("a call entered while a lifecycle call of its robot was under way");
                        gate.ordinaryEnters();
                        thread.holding.push_back({instruction.kind, instruction.robot});
                    }
                }
                if (refused) {
                    const bool insideACall = instruction.kind == Kind::lifecycle && calling.insideACall;
                    if (!lifecycleUnderway(world, instruction.robot, index) && !insideACall)
                        fail(std::string("a ") + name(instruction.kind) + " call was refused with no reason");
                    if (mayWait) fail("a read that could wait for the lifecycle call's end was refused");
                    thread.pc += instruction.skip;
                    return true;
                }
                break;
            }
            case Op::admit:
                if (!gate.lifecycleMayRun()) return false;
                gate.lifecycleRuns();
                thread.waitingToRun = -1;
                thread.holding.push_back({Kind::lifecycle, instruction.robot});
                break;
            case Op::mark:
                if (thread.delivering.empty()) break;
                if (markedDelivering(world, instruction.robot, index)) {
                    // Refused by the library, which waits for nothing then.
                    thread.pc += 2;
                    return true;
                }
                thread.marking = true;
                break;
            case Op::join:
                if (deliveredElsewhere(world, instruction.robot, index)) return false;
                break;
            case Op::leave:
                if (instruction.kind == Kind::lifecycle || instruction.kind == Kind::deletion) {
                    gate.lifecycleEnds();
                    thread.marking = false;
                } else {
                    gate.ordinaryLeaves();
                }
                thread.holding.pop_back();
                break;
            case Op::hand:
                world.threads[instruction.robot].handed = true;
                break;
            case Op::awaitHanded:
                if (!world.threads[instruction.robot].completed) return false;
                break;
            case Op::receive:
                if (!thread.handed) return false;
                break;
            case Op::complete:
                thread.completed = true;
                break;
        }
        ++thread.pc;
        return true;
    }

    // Ends `thread`'s wait for its lifecycle call's turn from outside, as
    // Ctrl-C does; false unless the call waits for its turn and may give up.
    bool giveUp(World<Rule>& world, int index) {
        ThreadState& thread = world.threads[index];
        const Instruction& instruction = programs_[index][thread.pc];
        Rule& gate = world.gates[instruction.robot];
        if (instruction.op != Op::admit || !instruction.mayGiveUp || gate.lifecycleMayRun()) return false;
        gate.lifecycleGivesUp();
        thread.waitingToRun = -1;
        thread.pc += instruction.skip;
        return true;
    }

    void explore(const World<Rule>& world) {
        if (!failure_.empty() || !visited_.insert(world.key()).second) return;
        checkState(world);
        bool moved = false;
        bool finished = true;
        for (int thread = 0; thread < kThreads && failure_.empty(); ++thread) {
            if (done(world, thread) || neverHanded(world, thread)) continue;
            finished = false;
            for (bool (Explorer::*move)(World<Rule>&, int) : {&Explorer::step, &Explorer::giveUp}) {
                World<Rule> next = world;
                if (!(this->*move)(next, thread)) continue;
                // A call that gives up is still stuck without it: the others
                // must be able to move on without it, so giving up alone does
                // not count as a way out of a cycle.
                if (move == &Explorer::step) moved = true;
                trace_.emplace_back(thread, world.threads[thread].pc);
                explore(next);
                trace_.pop_back();
            }
        }
        if (!finished && !moved) fail("no thread can move: a cycle of waits");
    }

    std::array<Program, kThreads> programs_;
    std::unordered_set<std::uint64_t> visited_;
    std::vector<std::pair<int, int>> trace_;
    std::string failure_;
};

constexpr std::array<Kind, 3> kKinds{Kind::reading, Kind::changing, Kind::lifecycle};

// What one thread does alone: one call of each kind on either robot, on a
// plain thread, in a delivery of either robot, within a motion request
// that delivers its robot's event, or within such a request in a delivery.
std::vector<Program> singleThreadPrograms() {
    std::vector<Program> programs;
    for (Kind kind : kKinds) {
        for (int robot = 0; robot < kRobots; ++robot) {
            const Program made = call(kind, robot);
            programs.push_back(made);
            for (int other = 0; other < kRobots; ++other) {
                programs.push_back(delivery(other, made));
                programs.push_back(requestDelivering(other, made));
                for (int delivered = 0; delivered < kRobots; ++delivered)
                    programs.push_back(delivery(delivered, requestDelivering(other, made)));
            }
        }
    }
    // On a plain thread only: the module deletes a robot dropped in a
    // delivery on a thread of its own, and only the main thread's waits end
    // on Ctrl-C.
    for (int robot = 0; robot < kRobots; ++robot) {
        programs.push_back(call(Kind::deletion, robot));
        programs.push_back(callGivingUp(robot));
    }
    return programs;
}

// A delivery (or a motion request delivering its event) on thread 0 that
// hands a reading or changing call to thread 1 and waits for it.
std::vector<std::pair<Program, Program>> handingPairs() {
    std::vector<std::pair<Program, Program>> pairs;
    for (Kind kind : {Kind::reading, Kind::changing}) {
        for (int robot = 0; robot < kRobots; ++robot) {
            for (int delivered = 0; delivered < kRobots; ++delivered) {
                pairs.emplace_back(delivery(delivered, handAndWait(1)), serve(kind, robot));
                pairs.emplace_back(requestDelivering(delivered, handAndWait(1)), serve(kind, robot));
            }
        }
    }
    return pairs;
}

TEST(PythonGateExploration, EveryInterleavingOfThreeThreadsAndTwoRobotsKeepsTheRule) {
    const std::vector<Program> singles = singleThreadPrograms();
    int worlds = 0;
    // Threads are alike: each multiset of three programs once.
    for (std::size_t a = 0; a < singles.size(); ++a) {
        for (std::size_t b = a; b < singles.size(); ++b) {
            for (std::size_t c = b; c < singles.size(); ++c) {
                const std::string failure = Explorer({singles[a], singles[b], singles[c]}).run();
                ASSERT_TRUE(failure.empty()) << failure;
                ++worlds;
            }
        }
    }
    for (const auto& [handing, served] : handingPairs()) {
        for (const Program& third : singles) {
            const std::string failure = Explorer({handing, served, third}).run();
            ASSERT_TRUE(failure.empty()) << failure;
            ++worlds;
        }
    }
    EXPECT_GT(worlds, 0);
}

// Rules that look sound and are not, each in the small world where the
// exploration must find their fault.

// A reading call that waits for the lifecycle call while its robot's event
// is delivered.
struct WaitsBesideDeliveries : GateRule {
    Step ordinary(bool reading, CallingThread thread) const {
        if (lifecycle() != Lifecycle::none && reading && !thread.delivering) return Step::wait;
        return GateRule::ordinary(reading, thread);
    }
};

// A lifecycle call let through on a thread that is inside another call.
struct LifecycleInsideACall : GateRule {
    bool lifecycleArrives(CallingThread thread) {
        thread.insideACall = false;
        return GateRule::lifecycleArrives(thread);
    }
};

// A reading call on a delivering thread let through beside a lifecycle call.
struct DeliveriesReadFreely : GateRule {
    Step ordinary(bool reading, CallingThread thread) const {
        if (reading && thread.delivering) return Step::enter;
        return GateRule::ordinary(reading, thread);
    }
};

// A lifecycle call made in a callback that runs at once, beside the calls
// under way.
struct CallbackLifecycleRunsAtOnce : GateRule {
    bool inCallback = false;
    bool lifecycleArrives(CallingThread thread) {
        inCallback = thread.delivering;
        return GateRule::lifecycleArrives(thread);
    }
    bool lifecycleMayRun() const { return inCallback || GateRule::lifecycleMayRun(); }
};

// A read on a thread that delivers another robot's event waits for the
// lifecycle call, where the callback may be what the lifecycle call waits for.
struct DeliveringThreadsReadsWait : GateRule {
    Step ordinary(bool reading, CallingThread thread) const {
        thread.delivering = false;
        return GateRule::ordinary(reading, thread);
    }
};

// A changing call waits for the lifecycle call instead of being refused.
struct ChangingCallsWait : GateRule {
    Step ordinary(bool, CallingThread thread) const { return GateRule::ordinary(true, thread); }
};

// Every read beside a lifecycle call is refused, none waits.
struct ReadsRefusedBesideLifecycle : GateRule {
    Step ordinary(bool reading, CallingThread thread) const {
        const Step step = GateRule::ordinary(reading, thread);
        return step == Step::wait ? Step::refuse : step;
    }
};

// A deletion that takes the gate whatever lifecycle call is under way.
struct DeletionIgnoresLifecycle : GateRule {
    bool deletionBegins() {
        lifecycleEnds();
        return GateRule::deletionBegins();
    }
};

// A lifecycle call that gives up its wait and leaves the gate as it was.
struct GiveUpLeavesTheGateBusy : GateRule {
    void lifecycleGivesUp() {}
};

TEST(PythonGateExploration, FindsTheFaultOfEachUnsoundRule) {
    // A lifecycle call on thread 2 joins robot 0's delivery on thread 0,
    // which waits for the read it handed to thread 1.
    const std::array<Program, kThreads> handedRead{delivery(0, handAndWait(1)), serve(Kind::reading, 0),
                                                   call(Kind::lifecycle, 0)};
    EXPECT_TRUE(Explorer<>(handedRead).run().empty());
    // The wait that closes the cycle is found as it begins.
    EXPECT_NE(Explorer<WaitsBesideDeliveries>(handedRead).run().find("reading call waited"), std::string::npos);

    // A lifecycle call made within a motion request's own delivery.
    const std::array<Program, kThreads> withinARequest{requestDelivering(0, call(Kind::lifecycle, 0)),
                                                       call(Kind::reading, 0), call(Kind::reading, 1)};
    EXPECT_TRUE(Explorer<>(withinARequest).run().empty());
    EXPECT_NE(Explorer<LifecycleInsideACall>(withinARequest).run().find("cycle of waits"), std::string::npos);

    // A callback reading its robot while another thread's lifecycle call runs.
    const std::array<Program, kThreads> readInACallback{delivery(1, call(Kind::reading, 0)), call(Kind::lifecycle, 0),
                                                        call(Kind::changing, 1)};
    EXPECT_TRUE(Explorer<>(readInACallback).run().empty());
    EXPECT_NE(Explorer<DeliveriesReadFreely>(readInACallback).run().find("lifecycle call of"), std::string::npos);

    // A lifecycle call in robot 1's callback while a read of robot 0 is under way.
    const std::array<Program, kThreads> lifecycleInACallback{delivery(1, call(Kind::lifecycle, 0)),
                                                             call(Kind::reading, 0), call(Kind::changing, 1)};
    EXPECT_TRUE(Explorer<>(lifecycleInACallback).run().empty());
    EXPECT_NE(Explorer<CallbackLifecycleRunsAtOnce>(lifecycleInACallback).run().find("beside a lifecycle call"),
              std::string::npos);
    EXPECT_NE(Explorer<DeliveringThreadsReadsWait>(readInACallback).run().find("reading call waited"),
              std::string::npos);

    // A changing and a reading call beside another thread's lifecycle call.
    const std::array<Program, kThreads> besideALifecycle{call(Kind::changing, 0), call(Kind::reading, 0),
                                                         call(Kind::lifecycle, 0)};
    EXPECT_TRUE(Explorer<>(besideALifecycle).run().empty());
    EXPECT_NE(Explorer<ChangingCallsWait>(besideALifecycle).run().find("changing call waited"), std::string::npos);
    EXPECT_NE(Explorer<ReadsRefusedBesideLifecycle>(besideALifecycle).run().find("could wait"), std::string::npos);

    // The robot deleted while a lifecycle call of it is under way.
    const std::array<Program, kThreads> deletedBesideALifecycle{call(Kind::deletion, 0), call(Kind::lifecycle, 0),
                                                                call(Kind::reading, 0)};
    EXPECT_TRUE(Explorer<>(deletedBesideALifecycle).run().empty());
    EXPECT_NE(Explorer<DeletionIgnoresLifecycle>(deletedBesideALifecycle).run().find("deletion began"),
              std::string::npos);

    // A lifecycle call that gives up while a read holds the robot.
    const std::array<Program, kThreads> givenUp{callGivingUp(0), call(Kind::reading, 0), call(Kind::changing, 0)};
    EXPECT_TRUE(Explorer<>(givenUp).run().empty());
    EXPECT_NE(Explorer<GiveUpLeavesTheGateBusy>(givenUp).run().find("counts what no thread holds"), std::string::npos);
}

}  // namespace
