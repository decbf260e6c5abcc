// A robot's events part on its own, fed notifications as the command
// channel's reader hands them in, with no controller behind the channel:
// which events count as watched and in what order they are watched again,
// what a notification does to a record and its callback, and what it passes
// over.

#include "robot_impl/robot_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "event_recorder.h"

namespace qorvex::testing {
namespace {

using internal::RobotEvents;

Json::Value notification(const std::string& topic, const Json::Value& value) {
    Json::Value message(Json::objectValue);
    message["n"][topic] = value;
    return message;
}

class RobotEventsTest : public ::testing::Test {
protected:
    XService service_;  // never connected: every watch fails, unreported
    RobotEvents events_{service_, std::make_shared<internal::CallbackOwner>()};
};

TEST_F(RobotEventsTest, WatchedEventsAreWatchedAgainInTheOrderFirstWatched) {
    EXPECT_TRUE(events_.watched(Event::moveExecution));
    EXPECT_FALSE(events_.watched(Event::safety));

    events_.setWatcher(Event::schedState, {});
    events_.initEventInfo(Event::safety);
    events_.setWatcher(Event::schedState, {});  // watched before: keeps its place
    // moveExecution's callback is the motion queue's, and no event has no record.
    events_.setWatcher(Event::moveExecution, {});
    events_.setWatcher(static_cast<Event>(42), {});

    EXPECT_TRUE(events_.watched(Event::safety));
    EXPECT_TRUE(events_.watched(Event::schedState));
    EXPECT_FALSE(events_.watched(static_cast<Event>(42)));
    EXPECT_TRUE(events_.eventInfo(static_cast<Event>(42)).empty());
    EXPECT_EQ(events_.watchAgain(), "moveExecution schedState safety ");
}

TEST_F(RobotEventsTest, EachNotificationUpdatesTheRecordAndHandsACopyToTheCallback) {
    Recorder records;
    events_.setWatcher(Event::safety, records.callback());
    EXPECT_FALSE(std::any_cast<bool>(events_.eventInfo(Event::safety).at("collided")));

    events_.processNotification(notification("safety.event.collision", true));
    events_.processNotification(notification("safety.event.estop", true));
    events_.processNotification(notification("safety.event.collision", false));

    // Each update runs on a thread of its own, so the callbacks may come in
    // any order; each is given the record as that update left it.
    ASSERT_TRUE(records.waitFor(3));
    const std::vector<EventInfo> got = records.records();
    ASSERT_EQ(got.size(), 3U);
    std::vector<std::pair<bool, bool>> seen;  // collided, estop
    for (const EventInfo& record : got) {
        seen.emplace_back(std::any_cast<bool>(record.at("collided")), std::any_cast<bool>(record.at("estop")));
    }
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<bool, bool>> expected{{false, true}, {true, false}, {true, true}};
    EXPECT_EQ(seen, expected);
    const EventInfo now = events_.eventInfo(Event::safety);
    EXPECT_FALSE(std::any_cast<bool>(now.at("collided")));
    EXPECT_TRUE(std::any_cast<bool>(now.at("estop")));
}

TEST_F(RobotEventsTest, WhatNamesNoWatchedTopicIsPassedOver) {
    Recorder records;
    events_.setWatcher(Event::safety, records.callback());
    Json::Value notAnObject(Json::objectValue);
    notAnObject["n"] = Json::Value(Json::arrayValue);
    const Json::Value passedOver[] = {
        Json::Value(),
        Json::Value("n"),
        notAnObject,
        notification("arc_weld.welder_state", Json::Value(Json::objectValue)),  // not watched
        notification("no.such.topic", true),
    };
    for (const Json::Value& message : passedOver) events_.processNotification(message);
    // The one that counts comes last: a callback for any before it would be first.
    events_.processNotification(notification("safety.event.estop", true));

    ASSERT_TRUE(records.waitFor(1));
    const std::vector<EventInfo> got = records.records();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_TRUE(std::any_cast<bool>(got[0].at("estop")));
}

}  // namespace
}  // namespace qorvex::testing
