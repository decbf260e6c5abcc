// The motion queue's lifecycle and its sending side: ids, pushes, the send
// thread and the two sending forms.

#include "motion_control/motion_queue.h"

#include <algorithm>
#include <exception>

#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using NrtQueue = MotionControl<MotionControlMode::NrtCommandMode>;
using internal::makeError;
using internal::motion::logBoth;
using internal::motion::logGlobal;

namespace {

std::atomic<std::uint32_t> nextCommandNumber{0};

// The queue whose thread is running on this thread, if any.
thread_local const void* runningQueue = nullptr;

// A thread that would join itself lets go of itself instead; it ends on its
// own once it sees that its generation is over.
void joinOrRelease(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace

// The right to write to the channel, granted in ticket order. A turn that is
// never used is still passed on, so that later senders are not stuck behind it.
class NrtQueue::SendTurn {
public:
    SendTurn(NrtQueue& queue, std::uint64_t ticket) : queue_(queue), ticket_(ticket) {}
    SendTurn(const SendTurn&) = delete;
    SendTurn& operator=(const SendTurn&) = delete;
    ~SendTurn() { release(); }
    void wait() {
        if (granted_) return;
        std::unique_lock<std::mutex> lock(queue_.turnMutex_);
        queue_.turnCond_.wait(lock, [&] { return queue_.serving_ == ticket_; });
        granted_ = true;
    }
    // Passes the turn on; the holder must not write after this.
    void release() {
        if (released_) return;
        wait();
        {
            std::lock_guard<std::mutex> lock(queue_.turnMutex_);
            ++queue_.serving_;
        }
        queue_.turnCond_.notify_all();
        released_ = true;
    }

private:
    NrtQueue& queue_;
    const std::uint64_t ticket_;
    bool granted_ = false;
    bool released_ = false;
};

NrtQueue::MotionControl(std::shared_ptr<XService> service, const internal::Timeouts& timeouts, int axisCount,
                        std::shared_ptr<internal::CallbackOwner> owner)
    : BaseMotionControl(std::move(service)),
      callbackOwner_(std::move(owner)),
      timeouts_(timeouts),
      axisCount_(axisCount) {
    executeInfo_.max_load_factor(1.0f);
    _resetExecuteInfoMap();
    waitReply_ = _service().imolVersion("move") > 12;
    init();
}

NrtQueue::~MotionControl() {
    shutdown();
    // Threads that had to let go of themselves may still be on their way out.
    std::unique_lock<std::mutex> lock(liveMutex_);
    const int own = runningQueue == this ? 1 : 0;
    liveCond_.wait(lock, [&] { return liveThreads_ <= own; });
}

bool NrtQueue::onOwnThread() const { return runningQueue == this; }

void NrtQueue::init() {
    std::error_code ignored;
    _init(ignored);
}

void NrtQueue::_init(std::error_code& ec) {
    ec = makeError(kSuccess);
    std::unique_lock<std::mutex> lifecycle(lifecycleMutex_);
    // Threads of an earlier start (whose reset may have failed, so that they
    // ended at once) are joined before new ones take their place.
    while (state_ == kOff && (sendThread_.joinable() || notifyThread_.joinable())) {
        std::thread send = std::move(sendThread_);
        std::thread notify = std::move(notifyThread_);
        ++generation_;
        lifecycle.unlock();
        _wakeSender();
        { std::lock_guard<std::mutex> lock(infoMutex_); }
        infoCond_.notify_all();
        joinOrRelease(send);
        joinOrRelease(notify);
        lifecycle.lock();
    }
    if (state_ != kOff) return;

    // Threads that let go of themselves end before the reset can make the
    // queue look alive to them.
    const std::uint64_t generation = ++generation_;
    _resetRequest(false, true, ec);
    startRefused_ = static_cast<bool>(ec);
    _startThreads(generation);
    _service().setMotionCallback([this](const Json::Value& message) { pushToInfoQueue(message); });
    _toggleObserver(true);
}

void NrtQueue::_startThreads(std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(liveMutex_);
        liveThreads_ += 2;
    }
    sendThread_ = std::thread([this, generation] {
        runningQueue = this;
        _do_loop_sendCommand(generation);
        _threadExited();
    });
    notifyThread_ = std::thread([this, generation] {
        runningQueue = this;
        _processNotification(generation);
        _threadExited();
    });
}

void NrtQueue::_threadExited() {
    // Notified under the lock: the destructor may free the object as soon as
    // it can take the lock after the last thread has left.
    std::lock_guard<std::mutex> lock(liveMutex_);
    --liveThreads_;
    liveCond_.notify_all();
}

void NrtQueue::shutdown() {
    _toggleObserver(false);
    // Waits for a running motion handler, so no message is queued after this.
    _service().setMotionCallback([](const Json::Value&) {});
    std::thread send;
    std::thread notify;
    {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
        state_ = kOff;
        startRefused_ = false;
        send = std::move(sendThread_);
        notify = std::move(notifyThread_);
    }
    { std::lock_guard<std::mutex> lock(infoMutex_); }
    infoCond_.notify_all();
    _wakeSender();
    joinOrRelease(send);
    joinOrRelease(notify);
}

bool NrtQueue::_current(std::uint64_t generation) const { return state_ != kOff && generation_ == generation; }

void NrtQueue::_wakeSender() {
    // Taking the lock orders the wake-up after any waiter's test of its
    // condition, so a change made outside the lock is never missed.
    { std::lock_guard<std::mutex> lock(cmdMutex_); }
    cmdCond_.notify_all();
}

void NrtQueue::_makeID(std::string& id) {
    id += '#';
    id += std::to_string(nextCommandNumber.fetch_add(1));
}

void NrtQueue::setMaxCacheSize(int size) { maxCacheSize_ = std::clamp(size, 1, 300); }

void NrtQueue::_claim(const CommandNode& node) {
    if (!node.counted || node.count <= 0) return;
    inFlight_.claim(node.id, static_cast<std::uint32_t>(node.count));
}

bool NrtQueue::_giveBack(const CommandNode& node) {
    using Claim = internal::motion::InFlightPoints::Claim;
    const Claim found = inFlight_.takeBack(node.id);
    if (found == Claim::held) _wakeSender();
    return found != Claim::ended;
}

bool NrtQueue::_roomToSend() const { return inFlight_.points() < static_cast<std::uint32_t>(maxCacheSize_.load()); }

void NrtQueue::_pushToCmdQueue(CommandNode&& node, bool waitReply, std::error_code& ec) {
    std::unique_lock<std::mutex> lock(cmdMutex_);
    if (_sendAtOnce()) {
        _claim(node);
        SendTurn turn(*this, nextTicket_++);
        lock.unlock();
        if (waitReply) {
            _sendCommand(std::move(node), turn, ec);
        } else {
            _sendCommand(std::move(node), turn);
        }
        return;
    }
    cmdQueue_.push_back(std::move(node));
    cmdCond_.notify_all();
}

bool NrtQueue::fetchFromCmdQueue(CommandNode& node) {
    std::lock_guard<std::mutex> lock(cmdMutex_);
    if (cmdQueue_.empty()) return false;
    node = std::move(cmdQueue_.front());
    cmdQueue_.pop_front();
    return true;
}

void NrtQueue::clearCmdQueue() {
    std::lock_guard<std::mutex> lock(cmdMutex_);
    cmdQueue_.clear();
}

void NrtQueue::_do_loop_sendCommand(std::uint64_t generation) {
    while (_current(generation)) {
        std::unique_lock<std::mutex> lock(cmdMutex_);
        cmdCond_.wait(lock, [&] {
            return !_current(generation) || lossToReport_ || recovering_ || (!cmdQueue_.empty() && _roomToSend());
        });
        if (!_current(generation)) return;
        if (lossToReport_) {
            lossToReport_ = false;
            const std::vector<std::string> lost = _endInFlight();
            lock.unlock();
            _reportLost(lost, kNetworkError, "connection lost");
            continue;
        }
        if (recovering_) {
            // The nodes that waited through the loss are dropped; those
            // pushed since stay for after the reset.
            const std::size_t stale = std::min(staleNodes_, cmdQueue_.size());
            std::vector<std::string> staleIds;
            for (std::size_t i = 0; i < stale; ++i) staleIds.push_back(cmdQueue_[i].id);
            cmdQueue_.erase(cmdQueue_.begin(), cmdQueue_.begin() + static_cast<std::ptrdiff_t>(stale));
            staleNodes_ = 0;
            SendTurn turn(*this, nextTicket_++);
            lock.unlock();
            _recoverFromLoss(turn, std::move(staleIds));
            continue;
        }
        CommandNode node = std::move(cmdQueue_.front());
        cmdQueue_.pop_front();
        _claim(node);
        SendTurn turn(*this, nextTicket_++);
        lock.unlock();
        try {
            _sendCommand(std::move(node), turn);
        } catch (const std::exception& e) {
            logGlobal(spdlog::level::err, "uid: {} | motion send thread: {}", internal::GlobalLogger::uid, e.what());
        }
    }
}

void NrtQueue::connectionLost() {
    {
        std::lock_guard<std::mutex> lock(cmdMutex_);
        if (state_ == kOff) return;
        lost_ = true;
        lossToReport_ = true;
    }
    cmdCond_.notify_all();
}

void NrtQueue::connectionRestored() {
    {
        std::lock_guard<std::mutex> lock(cmdMutex_);
        if (!lost_ || state_ == kOff) return;
        lost_ = false;
        recovering_ = true;
        staleNodes_ = cmdQueue_.size();
    }
    cmdCond_.notify_all();
}

void NrtQueue::shutdownReporting(int code, const char* why) {
    const bool wasOn = state_ != kOff;
    shutdown();
    if (!wasOn) return;
    std::vector<std::string> lost;
    {
        std::lock_guard<std::mutex> lock(cmdMutex_);
        lost = _endInFlight();
        // Reported now: the queue's threads, which are gone, must not again.
        lossToReport_ = false;
    }
    _reportLost(lost, code, why);
}

std::vector<std::string> NrtQueue::_endInFlight() {
    std::vector<std::string> ids = inFlight_.endAll();
    for (const CommandNode& node : cmdQueue_) ids.push_back(node.id);
    cmdQueue_.clear();
    staleNodes_ = 0;
    return ids;
}

void NrtQueue::_reportLost(const std::vector<std::string>& ids, int code, const char* why) {
    if (ids.empty()) return;
    logBoth(_service(), spdlog::level::warn, "uid: {} | motion queue: {}, lost {} to {}", internal::GlobalLogger::uid,
            why, ids.front(), ids.back());
    for (const std::string& id : ids) _reportDropped(id, makeError(code));
}

void NrtQueue::_recoverFromLoss(SendTurn& turn, std::vector<std::string> stale) {
    std::error_code ec;
    try {
        turn.wait();
        _sendReset(false, ec);
    } catch (const std::exception& e) {
        ec = makeError(kNetworkError);
        logGlobal(spdlog::level::err, "uid: {} | motion queue reset: {}", internal::GlobalLogger::uid, e.what());
    }
    turn.release();
    // Whatever the reset's outcome, the feedback of what was in flight is
    // gone: counting it would hold every later node back for good.
    std::vector<std::string> lost = inFlight_.endAll();
    lost.insert(lost.end(), std::make_move_iterator(stale.begin()), std::make_move_iterator(stale.end()));
    if (!ec) _enterUnlessOff(kReset);
    logBoth(_service(), spdlog::level::warn, "uid: {} | motion queue reset after reconnection ({})",
            internal::GlobalLogger::uid, ec);
    // Reported before the nodes appended since may leave, which the
    // observer may append to.
    _reportLost(lost, kNetworkError, "reconnected");
    {
        std::lock_guard<std::mutex> lock(cmdMutex_);
        recovering_ = false;
    }
    _wakeSender();
}

void NrtQueue::_sendCommand(CommandNode&& node, SendTurn& turn) {
    std::error_code ec;
    Json::Value reply;
    turn.wait();
    _service().command(std::move(node.payload), reply, node.id, true, ec);
    // Later senders may go as soon as this one's bytes are on their way.
    turn.release();
    if (!ec) return;
    const bool unreported = _giveBack(node);
    logBoth(_service(), spdlog::level::err, "uid: {} | Send command {} ({})", internal::GlobalLogger::uid, node.id, ec);
    if (unreported) _recordFailedSend(node, ec, true);
}

void NrtQueue::_sendCommand(CommandNode&& node, SendTurn& turn, std::error_code& ec) {
    ec = makeError(kSuccess);
    Json::Value reply;
    turn.wait();
    // Order needs only the bytes in order: the next sender goes as soon as
    // this request is written, not once the controller has answered it.
    _service().command(std::move(node.payload), reply, node.id, false, ec, [&turn] { turn.release(); });
    if (!ec) ec = internal::motion::motionReplyCode(reply);
    if (!ec) return;
    const bool unreported = _giveBack(node);
    logBoth(_service(), spdlog::level::err, "uid: {} | Send command {} ({})", internal::GlobalLogger::uid, node.id, ec);
    if (unreported) _recordFailedSend(node, ec, ec == makeError(kNetworkError));
}

void NrtQueue::_recordFailedSend(const CommandNode& node, const std::error_code& ec, bool notify) {
    updateExecuteInfo({{"cmdID", node.id},
                       {"error", ec},
                       {"wayPointIndex", 0},
                       {"reachTarget", false},
                       {"remark", std::string()},
                       {"customInfo", std::string()}},
                      notify);
}

}  // namespace qorvex
