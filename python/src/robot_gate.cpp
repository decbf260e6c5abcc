#include "robot_gate.h"

#include "robot_caster.h"

#include <array>
#include <atomic>
#include <unordered_map>

#include "call_interruption.h"
#include "lifetime/never_destroyed.h"
#include "platform/fork_handlers.h"

#include "tanduSDK/error_code.h"

namespace pythonBind {

namespace {

// Keyed by the robot's complete object, which every view of it (BaseRobot,
// a template, a cobot class) leads to.
struct Gates {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<RobotGate>> byRobot;
};

// The robot's complete object. Not checked by the undefined-behaviour
// sanitizer's dynamic type check: under clang that check names BaseRobot's
// type information, which lives in the robot area, and the test-support
// extension that shares this file carries no robot (it would not load). A
// robot gone by now is still reported: reading its vtable pointer is a read
// of freed memory to AddressSanitizer.
__attribute__((no_sanitize("vptr"))) const void* completeObject(const qorvex::BaseRobot& robot) {
    return dynamic_cast<const void*>(&robot);
}

// Never destroyed: robots, and the threads that call back on them, may
// outlive the process's exit.
Gates& gates() {
    static qorvex::internal::NeverDestroyed<Gates> instance;
    return instance.get();
}

std::atomic<unsigned> forksSinceLoad{0};

// The passages this thread holds: more than none only inside a call, where an
// event delivered within it made another.
thread_local int passagesHeld = 0;

// The map's mutex is held across a fork, so that the child finds it free
// and whole.
void keepGatesWholeAcrossForks() {
    static std::once_flag once;
    std::call_once(once, [] {
        qorvex::internal::addForkHandlers([] { gates().mutex.lock(); }, [] { gates().mutex.unlock(); },
                                          [] {
                                              forksSinceLoad.fetch_add(1);
                                              gates().mutex.unlock();
                                          });
    });
}

}  // namespace

unsigned processGeneration() { return forksSinceLoad.load(); }

MadeInAnotherProcess::MadeInAnotherProcess()
    : std::runtime_error(
          "this robot (or an object it handed out) was made in the parent of this forked process; its connection "
          "and threads belong to the parent, so it cannot be used here: make a new robot in this process") {}

RobotGate::RobotGate() : process_(processGeneration()) {}

bool RobotGate::madeInAnotherProcess() const { return process_ != processGeneration(); }

void RobotGate::changed() {
    if (waiting_ > 0) changed_.notify_all();
}

RobotGate::Entry RobotGate::enterShared(bool reading, CallingThread thread, Refusal& why) {
    std::unique_lock<std::mutex> lock(mutex_);
    GateRule::Step step = rule_.ordinary(reading, thread);
    if (step == GateRule::Step::wait) {
        ++waiting_;
        const bool waited = waitUnlessInterrupted(
            changed_, lock, [&] { return (step = rule_.ordinary(reading, thread)) != GateRule::Step::wait; });
        --waiting_;
        if (!waited) return Entry::interrupted;
    }
    if (step == GateRule::Step::refuse) {
        why = reading ? Refusal::readInCallback : Refusal::besideLifecycle;
        return Entry::refused;
    }
    rule_.ordinaryEnters();
    return Entry::entered;
}

void RobotGate::leaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.ordinaryLeaves();
    changed();
}

RobotGate::Entry RobotGate::enterAlone(CallingThread thread, Refusal& why) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool another = rule_.lifecycle() != GateRule::Lifecycle::none;
    if (!rule_.lifecycleArrives(thread)) {
        why = another ? Refusal::anotherLifecycle : Refusal::insideACall;
        return Entry::refused;
    }
    // Under way from here: calls arriving now wait or are refused.
    if (!rule_.lifecycleMayRun()) {
        ++waiting_;
        const bool waited = waitUnlessInterrupted(changed_, lock, [this] { return rule_.lifecycleMayRun(); });
        --waiting_;
        if (!waited) {
            rule_.lifecycleGivesUp();
            // Calls held back for this one may go on.
            changed();
            return Entry::interrupted;
        }
    }
    rule_.lifecycleRuns();
    return Entry::entered;
}

bool RobotGate::enterForDeletion() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rule_.deletionBegins();
}

void RobotGate::leaveAlone() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.lifecycleEnds();
    changed();
}

void RobotGate::deliveryBegins() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.deliveryBegins();
    // Reading calls waiting for a lifecycle call are refused now.
    changed();
}

void RobotGate::deliveryEnds() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.deliveryEnds();
}

void RobotGate::setAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = address;
}

std::string RobotGate::address() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}

namespace {

// The messages of the gate's refusals, in the languages of the library's
// (qorvex::internal::LangIndex: Chinese, English, Korean).
class RefusalCategory : public std::error_category {
public:
    explicit RefusalCategory(std::array<const char*, 3> texts) : texts_(texts) {}
    const char* name() const noexcept override { return "robot call refused"; }
    std::string message(int) const override {
        const int language = qorvex::internal::LangIndex.load(std::memory_order_relaxed);
        return texts_[language >= 0 && language < 3 ? static_cast<std::size_t>(language) : 1];
    }

private:
    std::array<const char*, 3> texts_;
};

// By Refusal value.
constexpr std::array<std::array<const char*, 3>, 4> kRefusalTexts{{
    {"已拒绝: 该机器人的连接、断开、运动控制模式切换或删除正在进行",
     "refused: a lifecycle call of this robot (connection, disconnection, switch of the "
     "motion-control mode or deletion) is under way",
     "거부됨: 이 로봇의 연결, 연결 해제, 모션 제어 모드 전환 또는 삭제가 진행 중입니다"},
    {"已拒绝: 该机器人的连接、断开、运动控制模式切换或删除正在进行; 在事件回调中, "
     "或该机器人的事件回调运行期间, 只读调用不等待其结束",
     "refused: a lifecycle call of this robot (connection, disconnection, switch of the "
     "motion-control mode or deletion) is under way, and a read made in an event callback, or "
     "while a callback of this robot runs, does not wait for it",
     "거부됨: 이 로봇의 연결, 연결 해제, 모션 제어 모드 전환 또는 삭제가 진행 중이며, 이벤트 "
     "콜백 안에서나 이 로봇의 콜백이 실행되는 동안의 읽기 호출은 그 끝을 기다리지 않습니다"},
    {"已拒绝: 该机器人的另一个连接、断开或运动控制模式切换正在进行",
     "refused: another lifecycle call of this robot (connection, disconnection, switch of the "
     "motion-control mode) is under way",
     "거부됨: 이 로봇의 다른 연결, 연결 해제 또는 모션 제어 모드 전환이 진행 중입니다"},
    {"已拒绝: 在同一线程上另一调用 (其运行的事件回调) 之中, 连接、断开或运动控制模式切换会等待该调用",
     "refused: made inside another call on this thread (in an event callback that call runs), "
     "the connection, disconnection or switch of the motion-control mode would wait for that "
     "very call",
     "거부됨: 같은 스레드의 다른 호출(그 호출이 실행하는 이벤트 콜백) 안에서 연결, 연결 해제 "
     "또는 모션 제어 모드 전환은 바로 그 호출을 기다리게 됩니다"},
}};

// Never destroyed: a code of theirs may be read on a library thread (a
// callback's) while the process exits.
const RefusalCategory& refusalCategory(Refusal why) {
    struct Categories {
        std::array<RefusalCategory, 4> byRefusal{RefusalCategory(kRefusalTexts[0]), RefusalCategory(kRefusalTexts[1]),
                                                 RefusalCategory(kRefusalTexts[2]), RefusalCategory(kRefusalTexts[3])};
    };
    static const qorvex::internal::NeverDestroyed<Categories> categories;
    return categories.get().byRefusal[static_cast<std::size_t>(why)];
}

}  // namespace

std::error_code refusalCode(Refusal why) { return std::error_code(255, refusalCategory(why)); }

RobotCall::RobotCall(const qorvex::BaseRobot& robot, Kind kind) : RobotCall(robotGate(robot), kind) {}

RobotCall::RobotCall(std::shared_ptr<RobotGate> gate, Kind kind) : kind_(kind) {
    // Before anything that takes a lock: in the child of a fork the gate's
    // mutex may have been held by a thread of the parent.
    if (gate->madeInAnotherProcess()) throw MadeInAnotherProcess();
    const CallingThread thread{deliveringEvent(), passagesHeld > 0};
    Refusal why{};
    const RobotGate::Entry entry =
        kind_ == lifecycle ? gate->enterAlone(thread, why) : gate->enterShared(kind_ == reading, thread, why);
    switch (entry) {
        case RobotGate::Entry::entered:
            gate_ = std::move(gate);
            ++passagesHeld;
            break;
        case RobotGate::Entry::refused:
            refusal_ = refusalCode(why);
            break;
        case RobotGate::Entry::interrupted:
            throw CallInterrupted();
    }
}

RobotCall::~RobotCall() {
    if (!gate_) return;
    --passagesHeld;
    if (kind_ == lifecycle) {
        gate_->leaveAlone();
    } else {
        gate_->leaveShared();
    }
}

std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::shared_ptr<RobotGate>& gate = all.byRobot[completeObject(robot)];
    if (!gate) {
        keepGatesWholeAcrossForks();
        gate = std::make_shared<RobotGate>();
    }
    return gate;
}

std::shared_ptr<RobotGate> gateInThisProcess(const qorvex::BaseRobot& robot) {
    std::shared_ptr<RobotGate> gate = robotGate(robot);
    if (gate->madeInAnotherProcess()) throw MadeInAnotherProcess();
    return gate;
}

void checkMadeInThisProcess(const qorvex::BaseRobot& robot) {
    // Only a forked process meets a robot of another: in the one that loaded
    // the module the check costs one load.
    if (processGeneration() != 0) static_cast<void>(gateInThisProcess(robot));
}

std::shared_ptr<RobotGate> beginRobotDeletion(const qorvex::BaseRobot& robot, std::string& address) {
    std::shared_ptr<RobotGate> gate;
    {
        Gates& all = gates();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.byRobot.find(completeObject(robot));
        if (found == all.byRobot.end()) return nullptr;
        gate = std::move(found->second);
        all.byRobot.erase(found);
    }
    address = gate->address();
    // Without waiting for the calls under way of the objects the robot
    // handed out (a force-control wait may last minutes): they hold their
    // own share of the connection. A lifecycle call of the robot holds the
    // robot, so none is under way here; were one, the deletion would go on
    // without the gate.
    if (!gate->enterForDeletion()) return nullptr;
    return gate;
}

void endRobotDeletion(const std::shared_ptr<RobotGate>& gate) {
    if (gate) gate->leaveAlone();
}

}  // namespace pythonBind
