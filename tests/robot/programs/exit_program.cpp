// A program that ends with exit() while its robots live on: one robot runs
// queued motion, each finished move's callback appending the next, and
// watches safety events; another streams state, read on a thread of the
// program's, and answers requests made on another. The robots are never
// destroyed, so their threads and the program's go on through the whole
// exit, while it destroys the objects of static storage, and after.
//
//   exit_program main|thread <controller address>
//
// "main" calls exit from the main thread, "thread" from a thread of the
// program's while the main thread waits to join it.
//
// Prints "ready" once everything flows, then exits. On Linux an exit handler
// registered before any object of static storage is made (so run after every
// destructor of the program and of the libraries it loaded) then waits until
// the motion callbacks, the state stream and the requests have each made
// progress, and prints "went on"; it ends the process with 3 when they stood
// still instead. Exits with 2 when a step fails before the exit.

#include <tanduSDK/robot_types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "queued_motion.h"

namespace exit_program {

using Clock = std::chrono::steady_clock;

// What the robots' callbacks and the program's threads have done. Atomics
// alone: they have no destructor, and are read after every destructor ran.
std::atomic<long> movesFinished{0};
std::atomic<long> packetsRead{0};
std::atomic<long> requestsAnswered{0};
std::atomic<long> safetyUpdates{0};

struct Robots {
    qorvex::VelmoHnProRobot mover;
    qorvex::VelmoHnProRobot streamer;
};
// Never destroyed: the program exits with its robots alive. Reachable from
// here, so leak checkers count what they hold as in use.
Robots* robots = nullptr;

// Whether `counter` reaches `target` before `deadline`; only a stall reaches
// the deadline.
bool reaches(const std::atomic<long>& counter, long target, Clock::time_point deadline) {
    while (counter.load() < target) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling interval, not synchronisation
    }
    return true;
}

// A machine busy with sanitized test programs side by side took over ten
// seconds for a few moves; only a stall reaches this (the test's run
// deadline is longer).
Clock::time_point stallDeadline() { return Clock::now() + std::chrono::seconds(60); }

int keepMoving(qorvex::VelmoHnProRobot& robot) {
    return queued_motion::startMoving(
        robot,
        [](qorvex::VelmoHnProRobot& moving) {
            queued_motion::appendNext(moving);
            ++movesFinished;
        },
        [](const qorvex::EventInfo&) { ++safetyUpdates; });
}

// The program's own threads, never joined: they read the stream and make
// requests until the process ends. What the library throws at them while
// the process exits is no failure of this program.
void keepStreaming(qorvex::VelmoHnProRobot& robot) {
    robot.startReceiveRobotState(std::chrono::milliseconds(1), {"q_m", "tau_m"});
    std::thread([&robot] {
        std::array<double, 7> joints{};
        for (;;) {
            try {
                if (robot.updateRobotState(std::chrono::milliseconds(100)) > 0 &&
                    robot.getStateData("q_m", joints) == 0) {
                    ++packetsRead;
                }
            } catch (const std::exception&) {
            }
        }
    }).detach();
    std::thread([&robot] {
        for (;;) {
            std::error_code ec;
            static_cast<void>(robot.robotInfo(ec));
            // The error's text, as a program reports it.
            if (!ec || !ec.message().empty()) ++requestsAnswered;
        }
    }).detach();
}

int run(const std::string& address) {
    auto made = std::make_unique<Robots>();
    made->mover.connectToRobot(address, "");
    made->streamer.connectToRobot(address, "");
    robots = made.release();
    if (const int failure = keepMoving(robots->mover)) return failure;
    keepStreaming(robots->streamer);
    const auto deadline = stallDeadline();
    if (!reaches(movesFinished, 3, deadline) || !reaches(packetsRead, 10, deadline) ||
        !reaches(requestsAnswered, 3, deadline)) {
        std::fprintf(stderr, "the robots did not get going: %ld moves, %ld packets, %ld requests\n",
                     movesFinished.load(), packetsRead.load(), requestsAnswered.load());
        return 2;
    }
    return 0;
}

#if defined(__linux__)
// Run last of the exit's handlers: registered before the first object of
// static storage was made, by the executable's pre-initialisation, which
// comes before any library is initialised.
void afterEveryDestructor() {
    const auto deadline = stallDeadline();
    const bool wentOn = reaches(movesFinished, movesFinished.load() + 5, deadline) &&
                        reaches(packetsRead, packetsRead.load() + 50, deadline) &&
                        reaches(requestsAnswered, requestsAnswered.load() + 20, deadline);
    if (!wentOn) {
        std::fprintf(stderr, "the robots stood still once the objects of static storage were destroyed\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
    std::puts("went on");
}

void registerAfterEveryDestructor(int, char**, char**) { std::atexit(&afterEveryDestructor); }

__attribute__((section(".preinit_array"), used)) void (*const registerAtStart)(int, char**,
                                                                               char**) = &registerAfterEveryDestructor;
#endif

}  // namespace exit_program

int main(int argc, char** argv) {
    const std::string from = argc == 3 ? argv[1] : "";
    if (from != "main" && from != "thread") {
        std::fprintf(stderr, "usage: exit_program main|thread <controller address>\n");
        return 2;
    }
    try {
        if (const int failure = exit_program::run(argv[2])) return failure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    if (from == "main") std::exit(0);
    std::thread([] { std::exit(0); }).join();
    return 2;  // never reached: the exit ends the process
}
