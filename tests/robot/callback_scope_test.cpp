// Lifecycle calls made inside callbacks, over every interleaving of a small
// scope: each call marks the robots whose callbacks its thread runs, then
// looks whether it may wait for its target's callbacks. Whatever the order
// of those steps, the calls that go on to wait never wait for each other in
// a cycle, and a call is refused only when a callback it would wait for is
// itself inside a lifecycle call, or when it is a callback of its target
// that another thread's lifecycle call on the target may be waiting for.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lifetime/callback_scope.h"

namespace qorvex::internal {
namespace {

constexpr int kRobots = 3;
constexpr int kNone = -1;

// One thread making a lifecycle call: inside a callback of robot `in` (or
// of no robot, kNone), and inside one of robot `alsoIn` nested in it (a move
// sent at once reporting its failure), of robot `target`.
struct Caller {
    int in = kNone;
    int alsoIn = kNone;
    int target = 0;
};

std::string describe(const std::vector<Caller>& callers) {
    std::string text;
    for (const Caller& c : callers) {
        text +=
            "[in " + std::to_string(c.in) + "/" + std::to_string(c.alsoIn) + " -> " + std::to_string(c.target) + "] ";
    }
    return text;
}

// Whether caller `i` runs a callback of `robot`.
bool runsCallbackOf(const Caller& c, int robot) { return c.in == robot || c.alsoIn == robot; }

// The threads a call that may wait waits for: the others running a
// callback of its target, and the call on the same target that began
// before it (calls on one robot take their turns in the order they began;
// `marked` holds the callers in the order of their marks). True when the
// waits of the calls that go on close a cycle.
bool waitsInACycle(const std::vector<Caller>& callers, const std::vector<bool>& waits, const std::vector<int>& marked) {
    const std::size_t n = callers.size();
    std::vector<std::size_t> began(n, 0);
    for (std::size_t k = 0; k < marked.size(); ++k) began[static_cast<std::size_t>(marked[k])] = k;
    // reach[i][j]: i waits, directly or not, for j.
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const bool turn = callers[j].target == callers[i].target && began[j] < began[i];
            reach[i][j] = i != j && waits[i] && waits[j] && (runsCallbackOf(callers[j], callers[i].target) || turn);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) reach[i][j] = reach[i][j] || (reach[i][k] && reach[k][j]);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (reach[i][i]) return true;
    }
    return false;
}

// Runs the callers' two steps (mark, look) in the order `order` (caller
// indices, each twice) and returns which calls may wait.
std::vector<bool> run(const std::vector<Caller>& callers, const std::vector<int>& order) {
    std::array<CallbackOwner, kRobots> robots;
    struct Thread {
        CallbackLink outer;
        CallbackLink inner;
        std::unique_ptr<LifecycleCall> call;
    };
    std::vector<Thread> threads(callers.size());
    for (std::size_t i = 0; i < callers.size(); ++i) {
        Thread& t = threads[i];
        t.outer.owner = callers[i].in == kNone ? nullptr : &robots[static_cast<std::size_t>(callers[i].in)];
        t.inner.owner = callers[i].alsoIn == kNone ? nullptr : &robots[static_cast<std::size_t>(callers[i].alsoIn)];
        t.inner.outer = &t.outer;
    }
    std::vector<bool> waits(callers.size(), false);
    for (int index : order) {
        const auto i = static_cast<std::size_t>(index);
        Thread& t = threads[i];
        CallbackLink* innermost = callers[i].in == kNone ? nullptr : &t.inner;
        if (!t.call) {
            t.call = std::make_unique<LifecycleCall>(robots[static_cast<std::size_t>(callers[i].target)], innermost);
        } else {
            t.call->look();
            waits[i] = t.call->mayWait();
        }
    }
    return waits;
}

// Every order of the callers' steps.
std::vector<std::vector<int>> interleavings(std::size_t callers) {
    std::vector<int> steps;
    for (std::size_t i = 0; i < callers; ++i) steps.insert(steps.end(), 2, static_cast<int>(i));
    std::vector<std::vector<int>> all;
    do {
        all.push_back(steps);
    } while (std::next_permutation(steps.begin(), steps.end()));
    return all;
}

// Every caller of the scope: in no callback, or in one of a robot, or in
// one of a robot inside one of another; any target.
std::vector<Caller> everyCaller() {
    std::vector<Caller> all;
    for (int in = kNone; in < kRobots; ++in) {
        for (int alsoIn = kNone; alsoIn < kRobots; ++alsoIn) {
            if (in == kNone && alsoIn != kNone) continue;
            for (int target = 0; target < kRobots; ++target) all.push_back({in, alsoIn, target});
        }
    }
    return all;
}

TEST(LifecycleCallTest, NoInterleavingLetsCallsWaitInACycleOrRefusesWithoutCause) {
    const std::vector<Caller> kinds = everyCaller();
    std::vector<std::vector<Caller>> scenarios;
    for (const Caller& a : kinds) {
        for (const Caller& b : kinds) scenarios.push_back({a, b});
    }
    // Three threads, each in one callback: the cycles through three robots.
    for (int a = 0; a < kRobots; ++a) {
        for (int b = 0; b < kRobots; ++b) {
            for (int c = 0; c < kRobots; ++c) {
                for (int target = 0; target < kRobots * kRobots * kRobots; ++target) {
                    scenarios.push_back({{a, kNone, target % kRobots},
                                         {b, kNone, target / kRobots % kRobots},
                                         {c, kNone, target / (kRobots * kRobots)}});
                }
            }
        }
    }
    int cycles = 0;
    int needless = 0;
    int bothWaited = 0;
    for (const auto& callers : scenarios) {
        for (const auto& order : interleavings(callers.size())) {
            const std::vector<bool> waits = run(callers, order);
            // A caller's first step is its mark.
            std::vector<int> marked;
            for (int index : order) {
                if (std::find(marked.begin(), marked.end(), index) == marked.end()) marked.push_back(index);
            }
            if (waitsInACycle(callers, waits, marked)) {
                if (++cycles <= 5) ADD_FAILURE() << "waits in a cycle: " << describe(callers);
            }
            for (std::size_t i = 0; i < callers.size(); ++i) {
                // Refused only when another thread runs a callback of the
                // target and makes a lifecycle call in it (all do here), or
                // when this one runs a callback of its target and another
                // thread makes a lifecycle call on it.
                bool cause = false;
                for (std::size_t j = 0; j < callers.size(); ++j) {
                    const bool sameTarget = callers[j].target == callers[i].target;
                    cause = cause || (j != i && callers[i].in != kNone &&
                                      (runsCallbackOf(callers[j], callers[i].target) ||
                                       (sameTarget && runsCallbackOf(callers[i], callers[i].target))));
                }
                if (!waits[i] && !cause) {
                    if (++needless <= 5)
                        ADD_FAILURE() << "refused without cause, caller " << i << ": " << describe(callers);
                }
            }
            if (waits[0] && waits[1]) ++bothWaited;
        }
    }
    EXPECT_EQ(cycles, 0);
    EXPECT_EQ(needless, 0);
    // The scope holds orders where both calls go on (not everything refused).
    EXPECT_GT(bothWaited, 0);
}

// The marks end with the calls: a later call, in the same callbacks, may wait.
TEST(LifecycleCallTest, MarksLastAsLongAsTheCall) {
    const auto shared = std::make_shared<CallbackOwner>();
    CallbackOwner& a = *shared;
    CallbackOwner b;
    const CallbackScope inA(shared);
    {
        const LifecycleCall onB(b);
        EXPECT_TRUE(onB.mayWait());
        CallbackLink inB{&b, nullptr, 0};
        LifecycleCall onA(a, &inB);
        onA.look();
        EXPECT_FALSE(onA.mayWait());
    }
    CallbackLink inB{&b, nullptr, 0};
    LifecycleCall onA(a, &inB);
    onA.look();
    EXPECT_TRUE(onA.mayWait());
    // A call made on a thread in no callback is never refused.
    const LifecycleCall plain(a, nullptr);
    EXPECT_TRUE(plain.mayWait());
}

}  // namespace
}  // namespace qorvex::internal
