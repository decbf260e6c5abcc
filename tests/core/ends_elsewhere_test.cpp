#include "lifetime/ends_elsewhere.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_timeouts.h"

namespace {

using qorvex::internal::EndsElsewhere;
using qorvex::internal::testing::kStallDeadline;
using Clock = std::chrono::steady_clock;

// A look without a wait: the ends still running are held by the test.
Clock::time_point now() { return Clock::now(); }
Clock::time_point stall() { return Clock::now() + kStallDeadline; }

// Ends that run until the test lets them return.
class HeldEnds {
public:
    explicit HeldEnds(EndsElsewhere& ends) : ends_(ends) {}
    HeldEnds(const HeldEnds&) = delete;
    HeldEnds& operator=(const HeldEnds&) = delete;
    ~HeldEnds() {
        for (std::size_t i = 0; i < releases_.size(); ++i) release(i);
        static_cast<void>(ends_.awaitAll(stall()));
    }

    void start(const std::string& key) {
        releases_.push_back(std::make_unique<std::promise<void>>());
        released_.push_back(false);
        ends_.start(key, [go = releases_.back()->get_future().share()] { go.wait(); });
    }
    void release(std::size_t i) {
        if (released_[i]) return;
        released_[i] = true;
        releases_[i]->set_value();
    }

private:
    EndsElsewhere& ends_;
    std::vector<std::unique_ptr<std::promise<void>>> releases_;
    std::vector<bool> released_;
};

struct CountCase {
    const char* name;
    std::vector<std::string> started;   // the ends' keys
    std::vector<std::size_t> returned;  // the ends let return
    std::string key;                    // the key waited for
    bool keyEnded;                      // whether the wait for `key` ends
    bool allEnded;                      // whether the wait for all ends
};

TEST(EndsElsewhere, WaitsForTheEndsCountedUnderAKeyOrForAll) {
    // Two controllers' addresses.
    const std::string a = "10.0.0.1";
    const std::string b = "10.0.0.2";
    const CountCase cases[] = {
        {"a running end holds its key and all back", {a}, {}, a, false, false},
        {"another key's end holds back only the wait for all", {b}, {}, a, true, false},
        {"an end under no key holds back only the wait for all", {""}, {}, a, true, false},
        {"the empty key holds nothing back", {"", a}, {}, "", true, false},
        {"one of two ends under a key returned holds it still", {a, a}, {0}, a, false, false},
        {"the key's ends returned free it, not all", {a, b}, {0}, a, true, false},
        {"every end returned frees all", {a, a, b, ""}, {0, 1, 2, 3}, a, true, true},
        {"nothing started holds nothing back", {}, {}, a, true, true},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EndsElsewhere ends;
        HeldEnds held(ends);
        for (const std::string& key : c.started) held.start(key);
        for (const std::size_t i : c.returned) held.release(i);
        // What must end is waited for as long as a stall; what must not is
        // looked at once, as the held ends cannot return meanwhile.
        EXPECT_EQ(ends.awaitKey(c.key, c.keyEnded ? stall() : now()), c.keyEnded);
        EXPECT_EQ(ends.awaitAll(c.allEnded ? stall() : now()), c.allEnded);
    }
}

[[noreturn]] void noThread(std::function<void()> /*run*/) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(EndsElsewhere, AStartWithoutAThreadRunsAndCountsNothing) {
    EndsElsewhere ends(&noThread);
    bool ran = false;
    EXPECT_THROW(ends.start("10.0.0.1", [&ran] { ran = true; }), std::system_error);
    EXPECT_THROW(ends.start("", [&ran] { ran = true; }), std::system_error);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ends.awaitKey("10.0.0.1", now()));
    EXPECT_TRUE(ends.awaitAll(now()));
}

// Forking beside running threads is what the sanitizers' runtimes do not
// take (see log_fork_test.cpp).
#if !defined(_WIN32) && !defined(TANDU_THREAD_SANITIZER) && !defined(TANDU_ADDRESS_SANITIZER)

TEST(EndsElsewhere, TheChildOfAForkForgetsTheParentsEnds) {
    EndsElsewhere& ends = EndsElsewhere::process();
    ASSERT_TRUE(ends.awaitAll(stall()));
    HeldEnds held(ends);
    held.start("10.0.0.1");
    held.start("");
    const pid_t child = ::fork();
    if (child == 0) {
        // Ended by the alarm should a wait hang on a count the parent's
        // threads would have dropped.
        ::alarm(10);
        const bool forgotten = ends.awaitKey("10.0.0.1") && ends.awaitAll();
        ::_exit(forgotten ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The parent still counts its own.
    EXPECT_FALSE(ends.awaitKey("10.0.0.1", now()));
    EXPECT_FALSE(ends.awaitAll(now()));
}

#endif

}  // namespace
