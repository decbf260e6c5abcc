#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/value.h>

#include "errors/refusal.h"
#include "lifetime/callback_scope.h"
#include "lifetime/timeouts.h"
#include "motion_control/base_motion_control.h"
#include "motion_control/in_flight_points.h"
#include "reply/error_codes.h"
#include "tanduSDK/base.h"

namespace qorvex {

namespace internal {
namespace testing {
struct MotionQueueProbe;  // the tests' view of the queue's insides
}
/// Controller result codes that make the queue drop every waiting node and
/// forget every point in flight when a reply to a queued command carries one.
/// A constant table: the queue's threads read it while the process exits.
constexpr int QueueResetCodes[] = {-3,     -16,    -17,    -18,    -19,    -20,    -70001, -70002, -70005, -70006,
                                   -70007, -70008, -70009, -70010, -70011, -70012, -70013, -70014, -70015};
/// Whether `code` is one of QueueResetCodes.
constexpr bool resetsQueue(int code) {
    for (const int reset : QueueResetCodes) {
        if (reset == code) return true;
    }
    return false;
}
}  // namespace internal

// The robot's queue of non-real-time motion commands.
//
// Nodes are sent to the controller in the order in which they were pushed,
// either at once on the pushing thread (nothing waits and there is room) or
// later by the send thread. Room is counted in points: a node's points stay
// "in flight" from the moment it is sent until the controller reports each of
// them finished, and nothing more is sent while the count is at the cache
// size. The notification thread decodes the controller's feedback, releases
// points, keeps the execution records and calls the observer.
//
// The observer runs on the queue's threads (or on a pushing thread whose node
// was sent at once, or on the thread of shutdownReporting). It may call back into the queue, including shutdown()
// and init(); exceptions it throws are logged and dropped.
template <>
class MotionControl<MotionControlMode::NrtCommandMode> : public BaseMotionControl {
public:
    using ExecuteInfo = std::unordered_map<std::string, std::any>;
    using Observer = std::function<void(const ExecuteInfo&)>;

    // One request for the controller: {"c": payload, "id": id}.
    struct CommandNode {
        std::string id;       // prefix, "#", number (see _makeID)
        int count = 0;        // points carried: added to the in-flight count when sent
        Json::Value payload;  // {command key: request body}
        bool counted = true;  // false for nodes whose points are never reported (waits)
    };

    // Queue states.
    static constexpr int kReset = 0;
    static constexpr int kRunning = 1;
    static constexpr int kPaused = 2;
    static constexpr int kOff = 3;

    // Asks the controller's interface version of "move", then init().
    // `timeouts.request` bounds the waits of the queue's own requests;
    // `axisCount` is the robot's, which every joint target must fill (0: not
    // known, not checked). The observer runs as a callback of `owner`'s
    // robot (callback_scope.h).
    explicit MotionControl(std::shared_ptr<XService> service, const internal::Timeouts& timeouts = internal::Timeouts(),
                           int axisCount = 0, std::shared_ptr<internal::CallbackOwner> owner = nullptr);
    ~MotionControl() override;

    // --- lifecycle ------------------------------------------------------------
    // Starts an off queue: reset request, send and notification threads,
    // motion handler, feedback watch. Does nothing unless the queue is off.
    void init();
    // init, reporting the controller's refusal (or a failure) of the reset
    // that leaves the queue off; 0 when the queue was not off.
    void init(std::error_code& ec) { _init(ec); }
    // Watch off, motion handler emptied, queue off, both threads joined.
    // Waiting nodes, records and the in-flight count stay until the next init.
    // Reports nothing: only for an end after which the program hears of the
    // queue no more (its destruction, the robot's); every other way of
    // shutting the queue down is shutdownReporting.
    void shutdown();
    // shutdown(), then, if the queue was on, every command in flight (sent
    // and not reported finished, or waiting to be sent) is reported to the
    // observer once, with `code` and reachTarget false, on the calling thread
    // before this returns: the queue's feedback handler is gone, so the
    // controller's word on them can reach no one. `why` goes to the warning
    // line. The robot uses 256 when it closes the connection itself (a
    // disconnection, or a connection call closing the old connection first)
    // and 262 when it switches to a motion-control mode the queue does not
    // drive.
    void shutdownReporting(int code, const char* why);
    // Whether the calling thread is one of the queue's own (the observer's
    // caller): destroying the queue there would free it under that thread.
    bool onOwnThread() const;
    // True while the queue is off because the controller refused (or never
    // answered) the reset of its last init; a later init, start() among its
    // callers, clears it, and so does shutdown(). Appends are refused then
    // (255): the reset that brings the queue up would drop them unheard.
    bool startRefused() const { return startRefused_.load(); }

    // --- connection -------------------------------------------------------------
    // Every command in flight when the connection goes (sent and not reported
    // finished, or waiting to be sent) is reported to the observer once, with
    // 256 and reachTarget false, whichever way the connection ends (a
    // connection the robot closes itself: shutdownReporting); the
    // controller's feedback of it can no longer come, or would come to no
    // one.
    //
    // The command channel lost its connection. The send thread reports the
    // commands in flight at once and drops the waiting nodes; what is
    // appended during the loss fails to be sent, and is reported so. Called
    // on the channel's I/O thread; never blocks. Ignored while the queue is
    // off (a disconnection shut it down).
    void connectionLost();
    // The channel connected again on its own after a loss. The send thread
    // then resets the controller's queue ("move.reset", keeping no
    // trajectory), reports what was still in flight (as connectionLost does,
    // which normally left nothing), drops the nodes that were waiting behind
    // it, and sends what was appended since. Called on the channel's I/O
    // thread; never blocks. Ignored unless connectionLost() came first while
    // the queue was on.
    void connectionRestored();

    // --- sending ---------------------------------------------------------------
    // Appends "#" and the next value of the process-wide id counter to `id`.
    static void _makeID(std::string& id);
    // Sends the node at once on this thread when nothing waits and there is
    // room, else queues it for the send thread. `waitReply` chooses, for a
    // node sent at once, the form that waits for the controller's reply and
    // reports it in `ec`; a queued node leaves `ec` as it was.
    void _pushToCmdQueue(CommandNode&& node, bool waitReply, std::error_code& ec);
    bool fetchFromCmdQueue(CommandNode& node);
    void clearCmdQueue();
    // Clamped to 1..300; applies from the next check.
    void setMaxCacheSize(int size);
    int maxCacheSize() const { return maxCacheSize_.load(); }
    int inFlight() const { return static_cast<int>(inFlight_.points()); }
    int state() const { return state_.load(); }
    bool jogging() const { return jogging_.load(); }
    // True when the controller's "move" interface is above 12: nodes sent at
    // once then wait for the controller's acknowledgement.
    bool waitReply() const { return waitReply_; }
    // The waits of the queue's own requests; its ordered sends wait as long
    // as the channel's requests. Applies from the next request on.
    void setTimeouts(const internal::Timeouts& timeouts) { timeouts_.set(timeouts); }
    internal::Timeouts timeouts() const { return timeouts_.get(); }

    // --- feedback ----------------------------------------------------------------
    // The channel's motion handler: queues a copy for the notification thread.
    void pushToInfoQueue(const Json::Value& msg);
    void updateExecuteInfo(const std::vector<std::pair<std::string, std::any>>& info, bool notify);
    ExecuteInfo getExecuteInfo();
    void setObserverEvent(const Observer& observer);
    void _toggleObserver(bool on);
    void _resetExecuteInfoMap();
    void _clearInfo();

    // --- queue control -------------------------------------------------------------
    void start(std::error_code& ec);
    void stop(StopLevel level, std::error_code& ec);
    void reset(bool remainTraj, std::error_code& ec);
    // 259 for a rate or step that is not finite; 258 for a rate outside
    // 0.01..1, a step not above 0, or in joint space an index naming no axis.
    // False for such a refusal, which has written its error line; true once
    // the request was tried.
    bool startJog(JogOpt::Space space, double rate, double step, unsigned int index, bool direction,
                  std::error_code& ec);
    void setDefaultSpeed(int speed, std::error_code& ec);
    void setDefaultZone(int zone, std::error_code& ec);
    // "move.continue" after an immediate execution: the channel's failure,
    // or the controller's answer read as start() reads it (running on 0). A
    // refusal (an integer answer other than 0) also resets the controller's
    // queue as reset(true) does, so that the motion it kept never starts at a
    // later start(); a failed reset is logged, ec keeps the refusal.
    void requestContinue(std::error_code& ec);

    // --- motion requests (motion_requests.cpp) --------------------------------------
    // One request of 1 to 100 commands of one type, queued under a new id that
    // is written to cmdID. 259, with nothing built and cmdID unchanged, for
    // another count or a value that must not reach the arm; 255 the same way
    // while startRefused().
    template <class T>
    void appendCommand(const std::vector<T>& cmds, std::string& cmdID, std::error_code& ec);
    // Queues the replay of a path stored on the controller. Sent at once, it
    // waits for the controller's answer where motion requests are answered
    // (waitReply()), and a refusal lands in ec, as an append's does; 259
    // for a value that is not finite.
    void appendReplay(const Json::Value& parameters, std::error_code& ec);
    // Sends the commands at once under a numeric id, outside the queue. Where
    // the controller answers motion requests (waitReply()), waits for the
    // answer: a refusal or time-out lands in ec and is logged. Otherwise
    // returns once the request is written (256 when it cannot be).
    template <class T>
    void executeCommand(const std::vector<T>& cmds, std::error_code& ec);
    // Adds one command to the controller's sample path (-1 becomes 770).
    template <class T>
    void addSamplePoint(const T& cmd, std::error_code& ec);

private:
    friend struct internal::testing::MotionQueueProbe;
    class SendTurn;

    // init, reporting the refused or failed reset that leaves the queue off
    // (its threads then end at once); 0 when the queue was not off.
    void _init(std::error_code& ec);
    std::chrono::nanoseconds _requestTimeout() const { return timeouts_.get().request; }
    // Whether `cmds` may be sent (append_command.h): else 259 and an error
    // line naming `call`, the refused field and why.
    template <class T>
    bool _acceptable(const std::vector<T>& cmds, const char* call, std::error_code& ec) const;
    // `code` (259 unless given) and the error line of every refusal of the
    // queue: the call, the field and the reason.
    void _refuse(const char* call, const internal::Refusal& why, std::error_code& ec,
                 int code = internal::kArgumentInvalid) const;
    // `state` (running or reset) from any state but off: an off queue has no
    // threads, and only init may bring it up.
    void _enterUnlessOff(int state);
    void _startThreads(std::uint64_t generation);
    void _resetRequest(bool remainTraj, bool bringUp, std::error_code& ec);
    // "move.reset" and its reply's code, nothing else.
    void _sendReset(bool remainTraj, std::error_code& ec);
    // The send thread's part of connectionRestored(); the turn orders the
    // reset after every send decided before it. `stale` are the nodes that
    // waited through the loss, dropped.
    void _recoverFromLoss(SendTurn& turn, std::vector<std::string> stale);
    // Under cmdMutex_: ends every claim in flight and drops every waiting
    // node; their ids, those sent first, each in the order it left or queued.
    std::vector<std::string> _endInFlight();
    // The one place that reports the commands in flight that the queue can
    // no longer follow (the connection lost, or the queue shut down): each of
    // `ids` to the observer with `code`, in order. Without cmdMutex_.
    void _reportLost(const std::vector<std::string>& ids, int code, const char* why);
    // Adds the node's points to the in-flight count under its id; called
    // under cmdMutex_ before the node leaves, so that a finish report can
    // never arrive for points not yet counted.
    void _claim(const CommandNode& node);
    // Takes a failed send's points off again, unless a clear already did;
    // false when the lost connection has reported the node already, so that
    // its failure is not reported a second time.
    bool _giveBack(const CommandNode& node);
    void _sendCommand(CommandNode&& node, SendTurn& turn);
    void _sendCommand(CommandNode&& node, SendTurn& turn, std::error_code& ec);
    void _recordFailedSend(const CommandNode& node, const std::error_code& ec, bool notify);
    // Fewer points in flight than the cache size; read under cmdMutex_ by
    // the senders' decisions.
    bool _roomToSend() const;
    // A node may leave at once on the pushing thread; under cmdMutex_.
    bool _sendAtOnce() const { return !recovering_ && cmdQueue_.empty() && _roomToSend(); }
    void _wakeSender();
    void _dropInFlight();
    // Tells the observer that the controller's queue was emptied at the
    // command `fullId` ("id" or "id*custom"), for the reason `error`.
    void _reportDropped(const std::string& fullId, const std::error_code& error);

    void _do_loop_sendCommand(std::uint64_t generation);
    void _processNotification(std::uint64_t generation);
    void _processMessage(const Json::Value& message);
    void _processReply(const Json::Value& message);
    void _processFeedback(const Json::Value& message);
    bool _current(std::uint64_t generation) const;
    void _threadExited();

    Observer callback_;
    const std::shared_ptr<internal::CallbackOwner> callbackOwner_;
    std::atomic<int> maxCacheSize_{100};
    std::atomic<bool> jogging_{false};
    std::atomic<int> state_{kOff};
    std::atomic<bool> startRefused_{false};
    std::atomic<bool> observing_{false};
    std::deque<CommandNode> cmdQueue_;
    std::deque<Json::Value> infoQueue_;
    ExecuteInfo executeInfo_;
    internal::motion::InFlightPoints inFlight_;
    std::thread notifyThread_;
    std::thread sendThread_;
    std::mutex infoMutex_;
    std::mutex cmdMutex_;
    std::mutex executeInfoMutex_;
    std::condition_variable cmdCond_;
    std::condition_variable infoCond_;
    bool waitReply_ = false;
    internal::TimeoutSetting timeouts_;
    const int axisCount_;

    // Sends leave in the order in which they were decided: each decision
    // (under cmdMutex_) draws a ticket, and a sender writes only when its
    // ticket is served.
    std::uint64_t nextTicket_ = 0;  // guarded by cmdMutex_

    // A lost connection, guarded by cmdMutex_: lost_ from the loss until the
    // channel is back, lossToReport_ until the send thread has reported what
    // was in flight, recovering_ from the channel's return until the send
    // thread has reset the controller's queue. Nodes pushed meanwhile wait for the send thread,
    // behind the reset; the first staleNodes_ waiting nodes were pushed
    // before the connection came back and are dropped by it.
    bool lost_ = false;
    bool lossToReport_ = false;
    bool recovering_ = false;
    std::size_t staleNodes_ = 0;
    std::uint64_t serving_ = 0;  // guarded by turnMutex_
    std::mutex turnMutex_;
    std::condition_variable turnCond_;

    // Threads of an earlier init end when the generation moves on, even when
    // a later init has already brought the queue up again.
    std::atomic<std::uint64_t> generation_{0};
    // Serialises init and shutdown; never held while joining a thread.
    std::mutex lifecycleMutex_;
    // Queue threads still running, detached ones included (a thread that
    // shut its own queue down cannot join itself).
    int liveThreads_ = 0;
    std::mutex liveMutex_;
    std::condition_variable liveCond_;
};

}  // namespace qorvex
