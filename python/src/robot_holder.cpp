#include "robot_holder.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "call_interruption.h"
#include "lifetime/never_destroyed.h"
#include "platform/fork_handlers.h"
#include "robot_gate.h"

namespace pythonBind {

namespace {

// Robots still being deleted on threads of their own, by controller address.
// Never destroyed: a deleting thread may still run while the process
// destroys its statics.
struct PendingDeletions {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::string, int> byAddress;
    int total = 0;
};

PendingDeletions& pendingDeletions() {
    static qorvex::internal::NeverDestroyed<PendingDeletions> pending;
    return pending.get();
}

// The deleting threads are the parent's: none runs in the child of a fork.
void forgetDeletionsInForkedChild() {
    static std::once_flag once;
    std::call_once(once, [] {
        qorvex::internal::addForkHandlers([] { pendingDeletions().mutex.lock(); },
                                          [] { pendingDeletions().mutex.unlock(); },
                                          [] {
                                              PendingDeletions& pending = pendingDeletions();
                                              pending.byAddress.clear();
                                              pending.total = 0;
                                              pending.mutex.unlock();
                                          });
    });
}

void deletionBegins(const std::string& address) {
    forgetDeletionsInForkedChild();
    PendingDeletions& pending = pendingDeletions();
    const std::lock_guard<std::mutex> lock(pending.mutex);
    ++pending.byAddress[address];
    ++pending.total;
}

void deletionEnds(const std::string& address) {
    PendingDeletions& pending = pendingDeletions();
    const std::lock_guard<std::mutex> lock(pending.mutex);
    const auto found = pending.byAddress.find(address);
    if (--found->second == 0) pending.byAddress.erase(found);
    --pending.total;
    pending.ended.notify_all();
}

}  // namespace

void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot, const std::string& address,
                       std::shared_ptr<RobotGate> gate) {
    deletionBegins(address);
    try {
        std::thread([deleteRobot, robot, address, gate] {
            deleteRobot(robot);
            endRobotDeletion(gate);
            deletionEnds(address);
        }).detach();
    } catch (...) {
        endRobotDeletion(gate);
        deletionEnds(address);
        throw;
    }
}

void waitForDeletionsTo(const std::string& address) {
    if (address.empty() || !qorvex::internal::LifecycleRule::mayAwaitEndsElsewhere(deliveringEvent())) return;
    PendingDeletions& pending = pendingDeletions();
    std::unique_lock<std::mutex> lock(pending.mutex);
    if (!waitUnlessInterrupted(pending.ended, lock, [&] { return pending.byAddress.count(address) == 0; })) {
        throw CallInterrupted();
    }
}

bool waitForDeletionsOnOwnThreads() {
    PendingDeletions& pending = pendingDeletions();
    std::unique_lock<std::mutex> lock(pending.mutex);
    return waitUnlessInterrupted(pending.ended, lock, [&] { return pending.total == 0; });
}

void makeRobotGate(const qorvex::BaseRobot& robot) { static_cast<void>(robotGate(robot)); }

void rememberAddress(const qorvex::BaseRobot& robot, const std::string& remoteIP) {
    robotGate(robot)->setAddress(remoteIP);
}

}  // namespace pythonBind
