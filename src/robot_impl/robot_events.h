#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "lifetime/callback_scope.h"
#include "network/xservice.h"
#include "robot_impl/event_callback_threads.h"
#include "tanduSDK/robot.h"

namespace qorvex::internal {

// A robot's events, but for moveExecution, whose callbacks the motion queue
// runs: the handlers of the controller's topics, the event records they
// update, and the threads that run the application's callbacks with a copy
// of a record. The notifications come in on the command channel's reader;
// the callbacks never run on it.
class RobotEvents {
public:
    using TopicHandler = std::function<void(const Json::Value&)>;

    // Asks `service` (which outlives this) to watch the events' topics, and
    // runs the callbacks as those of `owner` (callback_scope.h).
    RobotEvents(XService& service, std::shared_ptr<CallbackOwner> owner);

    RobotEvents(const RobotEvents&) = delete;
    RobotEvents& operator=(const RobotEvents&) = delete;

    // Resets the event's record, watches its topics and has `callback` (an
    // empty one included) called with the record on every update. Does
    // nothing for moveExecution and for a value that names no event.
    void setWatcher(Event event, const EventCallback& callback);
    // Resets the event's record and watches its topics (a failed watch is
    // not reported). Does nothing for moveExecution or no event.
    void initEventInfo(Event event);
    // A copy of the event's record (empty when it has none).
    EventInfo eventInfo(Event event);
    // Whether the event has been watched (moveExecution always is).
    bool watched(Event event);
    // Hands each topic of the notification `message` to its handler; a
    // malformed message or an unknown topic is passed over.
    void processNotification(const Json::Value& message);
    // Watches again the topics of every event watched so far (a connection
    // made anew has forgotten them); the events' names, in the order they
    // were first watched, each followed by a space.
    std::string watchAgain();
    // EventCallbackThreads::finish(): no callback runs any more once it
    // returns, but its own on a callback thread. Never throws.
    void finishCallbacks() noexcept;

private:
    void _setTopicHandler(const std::string& topic, TopicHandler handler);
    TopicHandler _tasksPointerHandler(std::shared_ptr<const EventCallback> callback);
    // Runs the callback with a copy of the record on a callback thread;
    // call under eventMutex_, so that updates queue in their order.
    void _startCallback(const std::shared_ptr<const EventCallback>& callback, EventInfo record);

    XService& service_;
    std::mutex topicMutex_;  // guards topicHandlers_
    std::unordered_map<std::string, TopicHandler> topicHandlers_;
    std::mutex eventMutex_;  // guards eventInfo_, eventWatched_ and watchOrder_
    std::unordered_map<Event, EventInfo> eventInfo_;
    std::unordered_map<Event, bool> eventWatched_;
    std::vector<Event> watchOrder_;  // eventWatched_'s events in the order they were first watched
    EventCallbackThreads callbackThreads_;
};

}  // namespace qorvex::internal
