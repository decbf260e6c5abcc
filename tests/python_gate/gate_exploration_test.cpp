// The lifecycle rules of both languages over every interleaving of a small
// world: the library's (src/lifetime/lifecycle_rule.h), one per robot, which
// every lifecycle call consults, and the Python module's gate
// (python/src/gate_rule.h) in front of it for the module's calls. Two
// robots, three threads, each thread making one call: from Python a call of
// each kind (reading, changing, lifecycle) on either robot, on a plain
// thread, inside the delivery of either robot's event, inside a motion
// request that delivers its robot's event within, or inside both;
// deliveries that hand a reading or changing call to another thread and wait
// for it; on a plain thread also a robot's deletion, and a lifecycle call
// that gives up its wait for its turn (Ctrl-C on the main thread); from C++
// a lifecycle call or a robot's end on a plain thread or inside one or two
// callbacks. A lifecycle call or end reaching the library arrives and marks
// the robots whose callbacks its thread runs, looks (the rule refuses it, or
// sends an end elsewhere, when it may not wait), waits for its turn and
// joins its robot's callback threads (waits until no other thread runs a
// callback of that robot). In every state reached:
// - some thread can move until all have finished (no cycle of waits, so
//   every call completes or is refused);
// - no call of a robot runs beside a running lifecycle call of that robot,
//   and none enters while one is under way or a deletion runs; no two
//   lifecycle calls of one robot run at once in the library;
// - a refused call holds nothing and counts nowhere (it sends nothing),
//   and is refused only beside a lifecycle call of its robot or, for a
//   lifecycle call, inside another call; the library refuses a call only
//   when a callback of its robot on another thread is inside a lifecycle
//   call, or when it runs in its robot's callback while another thread's
//   lifecycle call on the robot is under way; a read is refused only where
//   it could not wait (below);
// - only a read waits at the gate, only on a thread that delivers nothing
//   while no event of its robot is delivered: a changing call never waits,
//   and a read that waits gets through once the lifecycle call has ended (it
//   would be refused without a reason, or wait for ever, otherwise).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "gate_rule.h"
#include "lifetime/lifecycle_rule.h"

namespace {

using pythonBind::CallingThread;
using pythonBind::GateRule;
using qorvex::internal::LifecycleRule;

// reading, changing, lifecycle and deletion are Python's calls; cppLifecycle
// and cppEnd the library's own, made by a C++ program.
enum class Kind { reading, changing, lifecycle, deletion, cppLifecycle, cppEnd };
enum class Op {
    deliveryBegins,
    deliveryEnds,
    arrive,
    admit,
    libraryArrives,
    libraryLooks,
    libraryTakesTurn,
    join,
    leave,
    hand,
    awaitHanded,
    receive,
    complete
};

struct Instruction {
    Op op;
    int robot = 0;  // a robot, or for hand/awaitHanded the thread handed to
    Kind kind = Kind::reading;
    // arrive: instructions to pass over when refused; admit: when given up;
    // libraryLooks: when refused (or, for an end, sent elsewhere)
    int skip = 0;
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
        case Kind::cppLifecycle:
            return "C++ lifecycle";
        case Kind::cppEnd:
            return "C++ end";
    }
    return "?";
}

bool python(Kind kind) { return kind != Kind::cppLifecycle && kind != Kind::cppEnd; }

// --- programs -------------------------------------------------------------

// A lifecycle call or end in the library: arrives and marks, looks, takes its
// turn and joins the robot's callback threads; a refused one goes to its
// leave at once.
Program inLibrary(Kind kind, int robot) {
    return {{Op::libraryArrives, robot, kind},
            {Op::libraryLooks, robot, kind, 3},
            {Op::libraryTakesTurn, robot, kind},
            {Op::join, robot, kind},
            {Op::leave, robot, kind}};
}

Program call(Kind kind, int robot) {
    switch (kind) {
        case Kind::lifecycle: {
            Program program{{Op::arrive, robot, kind, 7}, {Op::admit, robot, kind, 6}};
            const Program library = inLibrary(kind, robot);
            program.insert(program.end(), library.begin(), library.end());
            return program;
        }
        case Kind::deletion: {
            // The deletion of the robot object ends it in the library.
            Program program{{Op::arrive, robot, kind, 6}};
            const Program library = inLibrary(kind, robot);
            program.insert(program.end(), library.begin(), library.end());
            return program;
        }
        case Kind::cppLifecycle:
        case Kind::cppEnd:
            return inLibrary(kind, robot);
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
            case Op::libraryArrives:
                if (!python(step.kind)) text << name(step.kind) << "(" << step.robot << ") ";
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

// A thread's lifecycle call or end in the library, from its arrival to its leave.
struct LibraryCall {
    int robot = -1;  // -1: none
    LifecycleRule::Ticket ticket = 0;
    bool holdsTurn = false;  // from its arrival until it is refused or leaves
    bool refused = false;
    bool ran = false;
};

struct ThreadState {
    int pc = 0;
    NestingStack<int> delivering;  // the robots whose events it delivers, innermost last
    int waitingToRun = -1;         // a robot whose lifecycle call this thread has under way, not yet running
    NestingStack<Holding> holding;
    LibraryCall library;
    bool handed = false;     // a call was handed to this thread
    bool completed = false;  // ... and has returned
};

using Key = unsigned __int128;

struct KeyHash {
    std::size_t operator()(Key key) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key) ^
                                          static_cast<std::uint64_t>(key >> 64) * 0x9e3779b97f4a7c15ULL);
    }
};

template <class Rule, class Library>
struct World {
    std::array<Rule, kRobots> gates{};
    std::array<Library, kRobots> libraries{};
    std::array<ThreadState, kThreads> threads{};

    Key key() const {
        Key key = 0;
        const auto put = [&key](unsigned value, unsigned bits) { key = (key << bits) | value; };
        for (int robot = 0; robot < kRobots; ++robot) {
            const Rule& gate = gates[robot];
            put(static_cast<unsigned>(gate.calls()), 3);
            put(static_cast<unsigned>(gate.deliveries()), 3);
            put(static_cast<unsigned>(gate.lifecycle()), 2);
            const Library& library = libraries[robot];
            put(static_cast<unsigned>(library.underWay()), 2);
            put(static_cast<unsigned>(library.markedInCallbacks()), 3);
            put(static_cast<unsigned>(library.phase()), 2);
        }
        for (const ThreadState& thread : threads) {
            put(static_cast<unsigned>(thread.pc), 5);
            put(thread.handed, 1);
            put(thread.completed, 1);
            // What a thread holds follows from its program counter, but
            // for a call refused, which passed over its body.
            unsigned held = 0;
            for (const Holding& holding : thread.holding) held = held * 7 + 1 + static_cast<unsigned>(holding.kind);
            put(held, 6);
            // The library's turns by their order, not their numbers.
            const LibraryCall& call = thread.library;
            unsigned ahead = 0;
            for (const ThreadState& other : threads) {
                const LibraryCall& theirs = other.library;
                if (&other != &thread && theirs.holdsTurn && theirs.robot == call.robot && theirs.ticket < call.ticket)
                    ++ahead;
            }
            put(call.robot >= 0, 1);
            put(call.holdsTurn, 1);
            put(call.refused, 1);
            put(call.ran, 1);
            put(ahead, 2);
        }
        return key;
    }
};

template <class Rule = GateRule, class Library = LifecycleRule>
class Explorer {
public:
    explicit Explorer(std::array<Program, kThreads> programs) : programs_(std::move(programs)) {}

    // Empty when every state reached keeps the properties; else what broke
    // and the steps that led there.
    std::string run() {
        World<Rule, Library> world;
        explore(world);
        return failure_;
    }

    std::size_t states() const { return visited_.size(); }

private:
    using State = World<Rule, Library>;

    bool done(const State& world, int thread) const {
        return world.threads[thread].pc >= static_cast<int>(programs_[thread].size());
    }

    // A thread waiting to be handed a call that its hander, refused before
    // the hand-off, will never make.
    bool neverHanded(const State& world, int thread) const {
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
    static bool lifecycleUnderway(const State& world, int robot, int except) {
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

    static int deliveries(const ThreadState& thread, int robot) {
        int count = 0;
        for (int delivered : thread.delivering) count += delivered == robot ? 1 : 0;
        return count;
    }

    // Whether a thread but `except` delivers an event of `robot`: the
    // library's lifecycle call waits for it.
    static bool deliveredElsewhere(const State& world, int robot, int except) {
        for (int other = 0; other < kThreads; ++other) {
            if (other != except && deliveries(world.threads[other], robot) > 0) return true;
        }
        return false;
    }

    static bool deliveredAnywhere(const State& world, int robot) { return deliveredElsewhere(world, robot, -1); }

    // Why the library may refuse `index`'s call on `robot`: another thread
    // delivers an event of `robot` inside a lifecycle call of its own, or
    // this one delivers it while another thread's lifecycle call on `robot`
    // is under way.
    static bool refusalHasCause(const State& world, int robot, int index) {
        const ThreadState& thread = world.threads[index];
        if (thread.delivering.empty()) return false;
        for (int other = 0; other < kThreads; ++other) {
            const ThreadState& them = world.threads[other];
            if (other == index || them.library.robot < 0) continue;
            if (deliveries(them, robot) > 0) return true;
            if (them.library.robot == robot && deliveries(thread, robot) > 0) return true;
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

    void checkState(const State& world) {
        for (int robot = 0; robot < kRobots; ++robot) {
            int calls = 0;
            int running = 0;
            int deleting = 0;
            int waiting = 0;
            int inLibrary = 0;
            int runningInLibrary = 0;
            int marks = 0;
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
                if (thread.library.robot >= 0) marks += deliveries(thread, robot);
                if (thread.library.robot != robot) continue;
                ++inLibrary;
                if (thread.library.ran) ++runningInLibrary;
            }
            if (running > 0 && calls > 0) fail("a call runs beside a lifecycle call of robot " + std::to_string(robot));
            const Rule& gate = world.gates[robot];
            const GateRule::Lifecycle expected = running + deleting > 0 ? GateRule::Lifecycle::running
                                                 : waiting > 0          ? GateRule::Lifecycle::waiting
                                                                        : GateRule::Lifecycle::none;
            if (gate.calls() != calls || gate.lifecycle() != expected || running + deleting + waiting > 1) {
                fail("the gate of robot " + std::to_string(robot) + " counts what no thread holds");
            }
            if (runningInLibrary > 1) fail("two lifecycle calls of robot " + std::to_string(robot) + " run at once");
            const Library& library = world.libraries[robot];
            if (library.underWay() != inLibrary || library.markedInCallbacks() != marks) {
                fail("the library's rule of robot " + std::to_string(robot) + " counts what no thread holds");
            }
        }
    }

    // Applies `thread`'s next step to `world`; false when it cannot move.
    bool step(State& world, int index) {
        ThreadState& thread = world.threads[index];
        const Instruction& instruction = programs_[index][thread.pc];
        Rule& gate = world.gates[instruction.robot];
        Library& library = world.libraries[instruction.robot];
        LibraryCall& made = thread.library;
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
            case Op::libraryArrives:
                made.robot = instruction.robot;
                made.ticket = library.arrives();
                made.holdsTurn = true;
                for (int delivered : thread.delivering) world.libraries[delivered].markedInCallback();
                break;
            case Op::libraryLooks: {
                const int marks = deliveries(thread, instruction.robot);
                const LifecycleRule::Caller caller{!thread.delivering.empty(), marks > 0, marks, 1};
                if (library.mayWait(caller)) break;
                if (!refusalHasCause(world, instruction.robot, index))
                    fail(std::string("the library refused a ") + name(instruction.kind) + " call with no reason");
                library.givesUpTurn(made.ticket);
                made.holdsTurn = false;
                made.refused = true;
                thread.pc += instruction.skip;
                return true;
            }
            case Op::libraryTakesTurn:
                if (!library.hasTurn(made.ticket)) return false;
                library.runs();
                made.ran = true;
                break;
            case Op::join:
                if (deliveredElsewhere(world, instruction.robot, index)) return false;
                break;
            case Op::leave:
                if (made.robot >= 0) {
                    library.givesUpTurn(made.ticket);
                    for (int delivered : thread.delivering) world.libraries[delivered].unmarkedInCallback();
                    library.ends(made.ticket, made.ran);
                    made = LibraryCall{};
                }
                if (!python(instruction.kind)) break;
                if (instruction.kind == Kind::lifecycle || instruction.kind == Kind::deletion) {
                    gate.lifecycleEnds();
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
    bool giveUp(State& world, int index) {
        ThreadState& thread = world.threads[index];
        const Instruction& instruction = programs_[index][thread.pc];
        Rule& gate = world.gates[instruction.robot];
        if (instruction.op != Op::admit || !instruction.mayGiveUp || gate.lifecycleMayRun()) return false;
        gate.lifecycleGivesUp();
        thread.waitingToRun = -1;
        thread.pc += instruction.skip;
        return true;
    }

    void explore(const State& world) {
        if (!failure_.empty() || !visited_.insert(world.key()).second) return;
        checkState(world);
        bool moved = false;
        bool finished = true;
        for (int thread = 0; thread < kThreads && failure_.empty(); ++thread) {
            if (done(world, thread) || neverHanded(world, thread)) continue;
            finished = false;
            for (bool (Explorer::*move)(State&, int) : {&Explorer::step, &Explorer::giveUp}) {
                State next = world;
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
    std::unordered_set<Key, KeyHash> visited_;
    std::vector<std::pair<int, int>> trace_;
    std::string failure_;
};

constexpr std::array<Kind, 3> kKinds{Kind::reading, Kind::changing, Kind::lifecycle};

// What one thread does alone: one call of each kind on either robot, on a
// plain thread, in a delivery of either robot, within a motion request
// that delivers its robot's event, or within such a request in a delivery.
std::vector<Program> singleThreadPrograms(bool requestsInDeliveries = true) {
    std::vector<Program> programs;
    for (Kind kind : kKinds) {
        for (int robot = 0; robot < kRobots; ++robot) {
            const Program made = call(kind, robot);
            programs.push_back(made);
            for (int other = 0; other < kRobots; ++other) {
                programs.push_back(delivery(other, made));
                programs.push_back(requestDelivering(other, made));
                for (int delivered = 0; delivered < kRobots && requestsInDeliveries; ++delivered)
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

// What a C++ program's thread does: a lifecycle call or an end of either
// robot, on a plain thread, in a callback of either robot, or in one of
// the other robot nested in it (a move sent at once reporting its failure).
std::vector<Program> cppPrograms() {
    std::vector<Program> programs;
    for (Kind kind : {Kind::cppLifecycle, Kind::cppEnd}) {
        for (int robot = 0; robot < kRobots; ++robot) {
            const Program made = call(kind, robot);
            programs.push_back(made);
            for (int outer = 0; outer < kRobots; ++outer) {
                programs.push_back(delivery(outer, made));
                programs.push_back(delivery(outer, delivery(kRobots - 1 - outer, made)));
            }
        }
    }
    return programs;
}

// Explores every multiset of three of `programs` (threads are alike) whose
// first is one of the first `leading`, counting them in `worlds`; returns
// the first failure, or nothing.
std::string exploreTriples(const std::vector<Program>& programs, std::size_t leading, int& worlds) {
    for (std::size_t a = 0; a < leading; ++a) {
        for (std::size_t b = a; b < programs.size(); ++b) {
            for (std::size_t c = b; c < programs.size(); ++c) {
                std::string failure = Explorer({programs[a], programs[b], programs[c]}).run();
                if (!failure.empty()) return failure;
                ++worlds;
            }
        }
    }
    return {};
}

TEST(PythonGateExploration, EveryInterleavingOfThreeThreadsAndTwoRobotsKeepsTheRule) {
    const std::vector<Program> singles = singleThreadPrograms();
    int worlds = 0;
    const std::string failure = exploreTriples(singles, singles.size(), worlds);
    ASSERT_TRUE(failure.empty()) << failure;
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
        if (lifecycle() == Lifecycle::waiting) lifecycleGivesUp();
        if (lifecycle() == Lifecycle::running) lifecycleEnds();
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

// Both languages' calls in one world: every three threads of which one at
// least is a C++ program's, the others a C++ or a Python program's (Python's
// requests made inside deliveries left to the test above).
TEST(LifecycleRuleExploration, EveryInterleavingOfBothLanguagesCallsKeepsTheRule) {
    const std::vector<Program> cpp = cppPrograms();
    std::vector<Program> all = cpp;
    for (const Program& program : singleThreadPrograms(false)) all.push_back(program);
    int worlds = 0;
    const std::string failure = exploreTriples(all, cpp.size(), worlds);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_GT(worlds, 0);
}

// Library rules that look sound and are not.

// A lifecycle call made in a callback that waits whatever the callbacks of
// its robot elsewhere do.
struct MarksIgnored : LifecycleRule {
    bool mayWait(Caller caller) const {
        caller.ownMarks = markedInCallbacks();
        return LifecycleRule::mayWait(caller);
    }
};

// Lifecycle calls of one robot that take no turns.
struct NoTurns : LifecycleRule {
    bool hasTurn(Ticket) const { return true; }
};

// A lifecycle call made in its own robot's callback that waits for another
// thread's lifecycle call on the robot.
struct OwnCallbackWaits : LifecycleRule {
    bool mayWait(Caller caller) const {
        caller.inThisRobotsCallback = false;
        return LifecycleRule::mayWait(caller);
    }
};

// Every lifecycle call made in a callback refused.
struct CallbacksNeverWait : LifecycleRule {
    bool mayWait(const Caller& caller) const { return !caller.inCallback; }
};

template <class Library>
std::string withLibrary(const std::array<Program, kThreads>& programs) {
    return Explorer<GateRule, Library>(programs).run();
}

TEST(LifecycleRuleExploration, FindsTheFaultOfEachUnsoundLibraryRule) {
    // A C++ callback of robot 0 disconnecting robot 1 while a Python callback
    // of robot 1 disconnects robot 0.
    const std::array<Program, kThreads> crossed{delivery(0, call(Kind::cppLifecycle, 1)),
                                                delivery(1, call(Kind::lifecycle, 0)), call(Kind::reading, 1)};
    EXPECT_TRUE(Explorer<>(crossed).run().empty());
    EXPECT_NE(withLibrary<MarksIgnored>(crossed).find("cycle of waits"), std::string::npos);

    // The application's lifecycle call beside a robot's end.
    const std::array<Program, kThreads> twoAtOnce{call(Kind::cppLifecycle, 0), call(Kind::cppEnd, 0),
                                                  call(Kind::lifecycle, 1)};
    EXPECT_TRUE(Explorer<>(twoAtOnce).run().empty());
    EXPECT_NE(withLibrary<NoTurns>(twoAtOnce).find("run at once"), std::string::npos);

    // The application's lifecycle call, which joins robot 0's callbacks,
    // while one of them makes a lifecycle call on robot 0 too.
    const std::array<Program, kThreads> inItsOwnCallback{call(Kind::cppLifecycle, 0),
                                                         delivery(0, call(Kind::cppEnd, 0)), call(Kind::reading, 0)};
    EXPECT_TRUE(Explorer<>(inItsOwnCallback).run().empty());
    EXPECT_NE(withLibrary<OwnCallbackWaits>(inItsOwnCallback).find("cycle of waits"), std::string::npos);

    // A callback's lifecycle call, with nothing it could wait for.
    const std::array<Program, kThreads> alone{delivery(1, call(Kind::cppLifecycle, 0)), call(Kind::changing, 1),
                                              call(Kind::reading, 0)};
    EXPECT_TRUE(Explorer<>(alone).run().empty());
    EXPECT_NE(withLibrary<CallbacksNeverWait>(alone).find("with no reason"), std::string::npos);
}

}  // namespace
