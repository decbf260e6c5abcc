/*
 * Turns the controller's topic notifications into event records and application callbacks. A fixed
 * table ties each event to its topics, to the functions that write a topic's value into the record
 * and to the record's starting values. Setting a watcher resets the record, requests the topics
 * and installs their handlers; processNotification then finds a handler by topic name, and the
 * handler updates the record and queues a callback with a copy. One mutex guards the handlers,
 * another the records and watch list, and neither is taken while the other is held.
 */
#include "robot_impl/robot_events.h"

#include <limits>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal {

using namespace error_codes;

namespace {

using json::boolean;
using json::integer;
using json::member;
using json::real;
using json::text;

using RecordUpdate = void (*)(EventInfo& record, const Json::Value& value);

// The controller's numbers are untrusted: the two pieces of arithmetic done
// on them saturate instead of overflowing at the ends of the int range.
int negated(int value) { return value == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -value; }
// Turns a line number counted from 1 into one counted from 0: 12 becomes 11, and 0 becomes -1. The
// lowest int stays as it is, since subtracting from it would overflow.
int zeroBased(int line) { return line == std::numeric_limits<int>::min() ? line : line - 1; }

// Ties a topic to the function that writes its value into the record. The function is a plain
// pointer, so the lambdas in the table can capture nothing and work only on their two arguments.
struct TopicEntry {
    const char* topic;
    RecordUpdate update;  // null: the topic has a handler of its own
};

// One row for an event. The starting values use the same types as the updates store, so a key
// holds the same kind of value before and after the first notification; keep the two in step when
// adding a key.
struct EventEntry {
    Event event;
    const char* name;
    std::vector<TopicEntry> topics;
    EventInfo initial;
};

// Never destroyed: notifications reach a robot with static storage until it
// ends, after every static built since it connected.
const std::vector<EventEntry>& eventTable() {
    static const NeverDestroyed<std::vector<EventEntry>> table{std::vector<EventEntry>{
        {Event::moveExecution, "moveExecution", {{"move.last_error_with_setting", nullptr}}, {}},
        {Event::safety,
         "safety",
         {{"safety.event.collision", [](EventInfo& r, const Json::Value& v) { r["collided"] = boolean(v); }},
          {"safety.event.estop", [](EventInfo& r, const Json::Value& v) { r["estop"] = boolean(v); }}},
         {{"collided", false}, {"estop", false}}},
        {Event::arcWeldState,
         "arcWeldState",
         {{"arc_weld.welder_state",
           [](EventInfo& r, const Json::Value& v) {
               r["current"] = real(member(v, "current"));
               r["voltage"] = real(member(v, "voltage"));
               r["state"] = text(member(v, "state"));
               r["speed"] = integer(member(v, "welding_speed"));
               r["runningError"] = makeError(integer(member(v, "error_code")));
               r["welding_name"] = text(member(v, "welding_name"));
               r["arc_welding"] = integer(member(v, "arc_welding"));
               r["distance"] = real(member(v, "welding_distance"));
               // The path number is written only when the message carries it, so after a 3 a
               // message without the member leaves 3, while the fields above are written every
               // time. The isObject test comes first because JsonCpp's isMember may be asked only
               // of an object or null.
               if (v.isObject() && v.isMember("welding_path_num")) {
                   r["pathNumber"] = integer(member(v, "welding_path_num"));
               }
           }}},
         {{"current", 0.0},
          {"voltage", 0.0},
          {"state", std::string()},
          {"speed", 0},
          {"runningError", makeError(kSuccess)},
          {"welding_name", std::string()},
          {"arc_welding", 0},
          {"distance", 0.0},
          {"pathNumber", 0}}},
        {Event::qlExecution,
         "qlExecution",
         {{"project.tasks_pointer", nullptr}},
         {{"taskName", std::string()},
          {"lookaheadFile", std::string()},
          {"lookaheadLine", 0},
          {"executeFile", std::string()},
          {"executeLine", 0}}},
        {Event::logReporter,
         "logReporter",
         {{"log.user",
           [](EventInfo& r, const Json::Value& v) {
               // The topic's value comes in two forms, an object with "error" and perhaps "data",
               // or a bare number. Both store the code with its sign turned, so 5 is kept as -5.
               // Without "data" the record's detail text stays as it was.
               if (v.isObject()) {
                   r["ecode"] = negated(integer(member(v, "error")));
                   if (v.isMember("data")) r["edetail"] = text(member(v, "data"));
               } else {
                   r["ecode"] = negated(integer(v));
               }
           }}},
         {{"ecode", 0}, {"edetail", std::string()}}},
        {Event::lasertrackState,
         "lasertrackState",
         {{"arc_weld.laser_track.sensor_state_inuse",
           [](EventInfo& r, const Json::Value& v) {
               r["device_name"] = text(member(v, "device_name"));
               r["connect"] = boolean(member(v, "connected"));
               r["laser_state"] = boolean(member(v, "laser_state"));
               r["power_state"] = boolean(member(v, "power_state"));
           }}},
         {{"device_name", std::string()}, {"connect", false}, {"laser_state", false}, {"power_state", false}}},
        {Event::anticollisionState,
         "anticollisionState",
         {{"arc_weld.anticollision_state",
           [](EventInfo& r, const Json::Value& v) {
               r["signal"] = text(member(v, "signal"));
               r["enable"] = boolean(member(v, "enable"));
               r["block"] = boolean(member(v, "block"));
               r["countdown"] = integer(member(v, "countdown"));
           }}},
         {{"signal", std::string()}, {"enable", false}, {"block", false}, {"countdown", 0}}},
        {Event::schedState,
         "schedState",
         {{"project.sched.enable", [](EventInfo& r, const Json::Value& v) { r["enable"] = boolean(v); }},
          {"project.sched.register_enable",
           [](EventInfo& r, const Json::Value& v) { r["register_enable"] = boolean(v); }},
          {"project.sched.status",
           [](EventInfo& r, const Json::Value& v) {
               // Built anew for each message and moved into the record, so the list replaces the
               // previous one instead of growing. A message whose "data" is no array leaves an
               // empty list.
               std::vector<SchedStatus> statuses;
               const Json::Value& data = member(v, "data");
               if (data.isArray()) {
                   for (const Json::Value& element : data) {
                       SchedStatus status;
                       status.id = integer(member(element, "id"));
                       status.state = text(member(element, "state"));
                       status.rank = integer(member(element, "rank"));
                       status.count = integer(member(element, "count"));
                       statuses.push_back(std::move(status));
                   }
               }
               r["sched_status"] = std::move(statuses);
           }}},
         {{"enable", false}, {"register_enable", false}, {"sched_status", std::vector<SchedStatus>()}}},
        {Event::disconnectionBehaviour,
         "disconnectionBehaviour",
         {{"sys.disconnection_behaviour",
           [](EventInfo& r, const Json::Value& v) {
               r["behaviour"] = integer(member(v, "behaviour"));
               r["detect_time"] = integer(member(v, "detect_time"));
           }}},
         {{"behaviour", 0}, {"detect_time", 0}}},
    }};
    return table.get();
}
const MadeAtLoad tableMadeAtLoad{&eventTable};

// Returns a pointer into the table, which is const and never destroyed, so it stays valid. Null
// means the value names no event, which callers must test for.
const EventEntry* findEvent(Event event) {
    for (const EventEntry& entry : eventTable()) {
        if (entry.event == event) return &entry;
    }
    return nullptr;
}

}  // namespace

RobotEvents::RobotEvents(XService& service, std::shared_ptr<CallbackOwner> owner)
    : service_(service), callbackThreads_(std::move(owner)) {
    // moveExecution counts as watched from the start and comes first in the order, though no
    // request is sent here; watchAgain requests its topic along with the others.
    eventWatched_[Event::moveExecution] = true;
    watchOrder_.push_back(Event::moveExecution);
}

void RobotEvents::_startCallback(const std::shared_ptr<const EventCallback>& callback, EventInfo record) {
    callbackThreads_.run(callback, std::move(record));
}

// The callback is kept once and shared by the handlers of all the event's topics: for safety, the
// collision and estop handlers call the same one. Setting another watcher replaces those handlers,
// as they are stored by topic name.
void RobotEvents::setWatcher(Event event, const EventCallback& callback) {
    const EventEntry* entry = findEvent(event);
    if (entry == nullptr || event == Event::moveExecution) return;
    // Locks eventMutex_ itself, and a std::mutex must not be locked twice by one thread, so this
    // call has to stay outside that lock.
    initEventInfo(event);
    auto shared = std::make_shared<const EventCallback>(callback);
    for (const TopicEntry& topic : entry->topics) {
        if (topic.update != nullptr) {
            const RecordUpdate update = topic.update;
            _setTopicHandler(topic.topic, [this, event, shared, update](const Json::Value& value) {
                // One lock covers the update and the queuing. Were it released between them, two
                // updates could queue their callbacks in the wrong order, or a callback could get
                // a record already changed by the next update.
                std::lock_guard<std::mutex> lock(eventMutex_);
                EventInfo& record = eventInfo_[event];
                update(record, value);
                _startCallback(shared, record);
            });
        } else if (event == Event::qlExecution) {
            _setTopicHandler(topic.topic, _tasksPointerHandler(shared));
        }
    }
}

// Makes the handler for a topic whose value is an array of tasks. Each element that points at a
// file queues a callback of its own, so a message with two such tasks gives two callbacks, each
// with the record as it stood after its element.
RobotEvents::TopicHandler RobotEvents::_tasksPointerHandler(std::shared_ptr<const EventCallback> callback) {
    return [this, callback](const Json::Value& value) {
        if (!value.isArray()) return;
        std::lock_guard<std::mutex> lock(eventMutex_);
        EventInfo& record = eventInfo_[Event::qlExecution];
        for (const Json::Value& element : value) {
            record["taskName"] = text(member(element, "task_name"));
            bool pointed = false;
            const std::pair<const char*, const char*> points[] = {{"adv_line", "lookahead"}, {"exe_line", "execute"}};
            for (const auto& [memberName, keyPrefix] : points) {
                const Json::Value& line = member(element, memberName);
                const std::string file = text(member(line, "file_name"));
                // A pointer without a file name is passed over, and its two keys keep what they
                // held.
                if (file.empty()) continue;
                record[std::string(keyPrefix) + "File"] = file;
                record[std::string(keyPrefix) + "Line"] = zeroBased(integer(member(line, "line")));
                pointed = true;
            }
            // A task with neither pointer still leaves its name in the record but queues no
            // callback.
            if (pointed) _startCallback(callback, record);
        }
    };
}

void RobotEvents::_setTopicHandler(const std::string& topic, TopicHandler handler) {
    std::lock_guard<std::mutex> lock(topicMutex_);
    topicHandlers_[topic] = std::move(handler);
}

// Besides resetting the record, this enters the event in the watch list. A request that fails
// still leaves it listed, so watchAgain will ask for its topics again.
void RobotEvents::initEventInfo(Event event) {
    const EventEntry* entry = findEvent(event);
    if (entry == nullptr || event == Event::moveExecution) return;
    std::lock_guard<std::mutex> lock(eventMutex_);
    EventInfo& record = eventInfo_[event];
    for (const auto& [key, value] : entry->initial) record[key] = value;
    for (const TopicEntry& topic : entry->topics) {
        std::error_code ignored;
        service_.watch(topic.topic, true, ignored);
    }
    // The lookup creates a false entry the first time, so only the first call adds the event to
    // the order; repeated calls would otherwise make watchAgain request its topics twice.
    bool& watched = eventWatched_[event];
    if (!watched) watchOrder_.push_back(event);
    watched = true;
}

EventInfo RobotEvents::eventInfo(Event event) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return eventInfo_[event];
}

bool RobotEvents::watched(Event event) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // Looked up with find, since operator[] would add an entry for every event merely asked about.
    const auto found = eventWatched_.find(event);
    return found != eventWatched_.end() && found->second;
}

void RobotEvents::processNotification(const Json::Value& message) {
    const Json::Value& topics = member(message, "n");
    if (!topics.isObject()) return;
    for (const std::string& name : topics.getMemberNames()) {
        // The handler is copied under topicMutex_ and called after its release. The handler takes
        // eventMutex_, so the two locks never nest, and a watcher set meanwhile can replace the
        // stored handler without touching the copy being run.
        TopicHandler handler;
        {
            std::lock_guard<std::mutex> lock(topicMutex_);
            const auto found = topicHandlers_.find(name);
            if (found == topicHandlers_.end() || !found->second) continue;
            handler = found->second;
        }
        handler(topics[name]);
    }
}

// Sends requests only: records and handlers stay as they were. With only safety watched besides
// moveExecution, it returns "moveExecution safety ".
std::string RobotEvents::watchAgain() {
    std::vector<Event> events;
    {
        // The order is copied so that the lock is not held while the requests go out.
        std::lock_guard<std::mutex> lock(eventMutex_);
        events = watchOrder_;
    }
    std::string names;
    for (Event event : events) {
        const EventEntry* entry = findEvent(event);
        names += entry != nullptr ? entry->name : "unknown";
        names += ' ';
        if (entry == nullptr) continue;
        for (const TopicEntry& topic : entry->topics) {
            // Each topic gets its own error code, which is dropped, so one failed request does not
            // keep the rest from being sent.
            std::error_code ignored;
            service_.watch(topic.topic, true, ignored);
        }
    }
    return names;
}

void RobotEvents::finishCallbacks() noexcept { callbackThreads_.finish(); }

}  // namespace qorvex::internal
