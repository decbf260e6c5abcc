// The robot's real-time hand-out on its own, with a controller that only
// counts what the hand-out does to it: one creation for callers at once, the
// robot's end against a creation under way, and the connection changes that
// reach the kept controller.

#include "realtime/rt_handout_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lifetime/callback_scope.h"
#include "network/xservice.h"
#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;

struct FakeController {
    std::atomic<int> adoptions{0};
    std::atomic<int> loopReleases{0};
    std::atomic<int> renewals{0};
    std::atomic<int> announcements{0};
    std::atomic<int> detachments{0};
    bool renewalFails = false;
    std::shared_ptr<internal::CallbackOwner> callbackOwner;
    const XService* announcedTo = nullptr;
};

struct FakeLink {
    static void adopt(const std::shared_ptr<FakeController>& made,
                      const std::shared_ptr<internal::CallbackOwner>& callbackOwner) {
        ++made->adoptions;
        made->callbackOwner = callbackOwner;
    }
    static void releaseLoop(FakeController& c) noexcept { ++c.loopReleases; }
    static void renewConnection(FakeController& c) {
        ++c.renewals;
        if (c.renewalFails) throw std::runtime_error("renewal failed");
    }
    static void announceCommandPort(FakeController& c, const std::shared_ptr<XService>& service) {
        ++c.announcements;
        c.announcedTo = service.get();
    }
    static void detach(FakeController& c) noexcept { ++c.detachments; }
};

using Handout = internal::BasicRtHandout<FakeController, FakeLink>;

// A hand-out and what it was given, with a creation that counts its calls.
struct HandoutFixture {
    std::shared_ptr<XService> service = std::make_shared<XService>();  // never connected
    std::shared_ptr<internal::CallbackOwner> owner = std::make_shared<internal::CallbackOwner>();
    Handout handout{service, owner};
    std::atomic<int> creations{0};

    Handout::Make counting() {
        return [this] {
            ++creations;
            return std::make_shared<FakeController>();
        };
    }
};

// The RealtimeControlException that `get` raises, or an empty text.
std::string refusalOf(Handout& handout, const Handout::Make& make) {
    try {
        handout.get(make);
    } catch (const RealtimeControlException& e) {
        return e.what();
    }
    return {};
}

// What the robot's end does to the first use, by when it comes.
TEST(RtHandoutTest, FirstUseCreatesOnceUnlessTheEndCameFirst) {
    enum class When { never, beforeTheCall, duringTheCreation };
    struct Case {
        const char* name;
        When when;
        std::function<void(Handout&)> end;
    };
    const auto refuse = [](Handout& h) { h.refuseFromNowOn(); };
    const auto release = [](Handout& h) { h.release(); };
    const Case cases[] = {
        {"no end", When::never, refuse},
        {"the end begun before", When::beforeTheCall, refuse},
        {"released before", When::beforeTheCall, release},
        {"the end begins during the creation", When::duringTheCreation, refuse},
        {"released during the creation", When::duringTheCreation, release},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoutFixture f;
        std::shared_ptr<FakeController> made;
        const Handout::Make make = [&] {
            ++f.creations;
            made = std::make_shared<FakeController>();
            if (c.when == When::duringTheCreation) c.end(f.handout);
            return made;
        };
        if (c.when == When::beforeTheCall) c.end(f.handout);

        if (c.when == When::never) {
            const auto kept = f.handout.get(make);
            EXPECT_EQ(kept, made);
            EXPECT_EQ(f.handout.get(make), kept);  // kept, not made again
            EXPECT_EQ(made->adoptions, 1);
            EXPECT_EQ(made->callbackOwner, f.owner);
            EXPECT_EQ(made->detachments, 0);
            EXPECT_EQ(f.creations, 1);
            continue;
        }
        // Refused, and so is every later call, which makes nothing.
        for (int call = 0; call < 2; ++call) {
            EXPECT_NE(refusalOf(f.handout, make).find(internal::rt_handout::kRobotEnded), std::string::npos);
        }
        EXPECT_EQ(f.creations, c.when == When::duringTheCreation ? 1 : 0);
        // One made as the robot ended is cut off at once, and never handed out.
        if (made) {
            EXPECT_EQ(made->detachments, 1);
        }
    }
}

TEST(RtHandoutTest, AFailedCreationIsRefusedAndTheNextCallCreatesAgain) {
    HandoutFixture f;
    const std::string refusal = refusalOf(f.handout, [&]() -> std::shared_ptr<FakeController> {
        ++f.creations;
        throw std::runtime_error("no port left");
    });
    EXPECT_NE(refusal.find("no port left"), std::string::npos) << refusal;

    EXPECT_NE(f.handout.get(f.counting()), nullptr);
    EXPECT_EQ(f.creations, 2);
}

// The end begins while the kept controller runs: it is handed out no more,
// but runs on until the release, which cuts it off once.
TEST(RtHandoutTest, TheKeptControllerRunsUntilTheRelease) {
    HandoutFixture f;
    const auto kept = f.handout.get(f.counting());

    f.handout.refuseFromNowOn();
    EXPECT_FALSE(refusalOf(f.handout, f.counting()).empty());
    EXPECT_EQ(kept->detachments, 0);

    f.handout.release();
    f.handout.release();
    EXPECT_EQ(kept->detachments, 1);
    EXPECT_EQ(f.creations, 1);
}

TEST(RtHandoutTest, ConnectionChangesReachTheKeptController) {
    struct Case {
        const char* name;
        std::function<void(Handout&)> change;
        bool renewalFails;
        int loopReleases, renewals, announcements;
    };
    const Case cases[] = {
        {"disconnection", [](Handout& h) { h.disconnected(); }, false, 1, 0, 0},
        // A connection call closed the real-time connection: renewed first.
        {"reconnection by a call", [](Handout& h) { h.reconnected(true); }, false, 0, 1, 1},
        // The channel's own: the connection and the port are the same.
        {"reconnection by the channel", [](Handout& h) { h.reconnected(false); }, false, 0, 0, 1},
        // Announced over a connection that could not be renewed: nothing.
        {"failed renewal", [](Handout& h) { h.reconnected(true); }, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoutFixture f;
        // Before any controller is kept, a change reaches nobody.
        c.change(f.handout);
        const auto kept = f.handout.get(f.counting());
        kept->renewalFails = c.renewalFails;

        c.change(f.handout);
        EXPECT_EQ(kept->loopReleases, c.loopReleases);
        EXPECT_EQ(kept->renewals, c.renewals);
        EXPECT_EQ(kept->announcements, c.announcements);
        if (c.announcements > 0) {
            EXPECT_EQ(kept->announcedTo, f.service.get());
        }

        // Released, it hears of no change any more.
        f.handout.release();
        c.change(f.handout);
        EXPECT_EQ(kept->loopReleases, c.loopReleases);
        EXPECT_EQ(kept->renewals, c.renewals);
        EXPECT_EQ(kept->announcements, c.announcements);
    }
}

// A flag one thread raises and another awaits.
class Signal {
public:
    void raise() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    // Whether it was raised within `window`.
    bool await(std::chrono::nanoseconds window) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, window, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Callers that come while the first creation runs wait for it and take
// what it made.
TEST(RtHandoutTest, CallersAtOnceShareOneCreation) {
    constexpr int kOthers = 3;
    HandoutFixture f;
    std::atomic<int> othersCalling{0};
    Signal allCalling;
    Signal secondCreation;
    const Handout::Make make = [&] {
        if (++f.creations > 1) {
            secondCreation.raise();
        } else {
            EXPECT_TRUE(allCalling.await(internal::testing::kStallDeadline));
            // Time for the others to get past their first look at the kept
            // controller: a hand-out that did not look again once it may
            // create would create for each of them.
            secondCreation.await(200ms);
        }
        return std::make_shared<FakeController>();
    };
    std::shared_ptr<FakeController> first;
    std::vector<std::shared_ptr<FakeController>> others(kOthers);
    std::thread creator([&] { first = f.handout.get(make); });
    std::vector<std::thread> callers;
    for (int i = 0; i < kOthers; ++i) {
        callers.emplace_back([&, i] {
            if (++othersCalling == kOthers) allCalling.raise();
            others[i] = f.handout.get(make);
        });
    }
    creator.join();
    for (std::thread& caller : callers) caller.join();

    EXPECT_EQ(f.creations, 1);
    for (const auto& other : others) EXPECT_EQ(other, first);
}

// The robot's end does not wait for a creation under way, which then finds
// the robot ended: the one it made is cut off and not handed out.
TEST(RtHandoutTest, TheReleaseDoesNotWaitForACreation) {
    HandoutFixture f;
    Signal creating;
    Signal released;
    std::shared_ptr<FakeController> made;
    std::string refusal;
    std::thread caller([&] {
        refusal = refusalOf(f.handout, [&] {
            made = std::make_shared<FakeController>();
            creating.raise();
            EXPECT_TRUE(released.await(internal::testing::kStallDeadline)) << "the release waited for the creation";
            return made;
        });
    });
    ASSERT_TRUE(creating.await(internal::testing::kStallDeadline));
    f.handout.release();
    released.raise();
    caller.join();

    EXPECT_NE(refusal.find(internal::rt_handout::kRobotEnded), std::string::npos) << refusal;
    EXPECT_EQ(made->detachments, 1);
}

}  // namespace
}  // namespace qorvex::testing
