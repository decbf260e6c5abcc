#include "robot_holder.h"

#include <atomic>
#include <thread>

namespace pythonBind {

namespace {

// Robots still being deleted on threads of their own. An atomic alone, so that
// nothing here is destroyed while such a thread still runs.
std::atomic<int> deletionsUnderWay{0};

}  // namespace

void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot) {
    deletionsUnderWay.fetch_add(1);
    try {
        std::thread([deleteRobot, robot] {
            deleteRobot(robot);
            deletionsUnderWay.fetch_sub(1);
        }).detach();
    } catch (...) {
        deletionsUnderWay.fetch_sub(1);
        throw;
    }
}

bool waitForDeletionsOnOwnThreads(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (deletionsUnderWay.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace pythonBind
