// A robot's state stream part on its own, over a command channel that is not
// connected: what each step of a connection's life does to a stream the
// application wants (kept for the next connection, forgotten, or left alone
// when none is wanted), and what an update then reports.

#include "robot_impl/robot_state_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "errors/exception_texts.h"
#include "udp/data_receiver.h"

namespace qorvex::testing {
namespace {

using internal::getExceptionStr;
using internal::RobotStateStream;

struct StreamCase {
    const char* name;
    bool wantedBefore;
    std::function<void(RobotStateStream&)> step;
    bool wantedAfter;
    int reportedText;  // what an update raises afterwards (exception text number)
};

TEST(RobotStateStreamTest, EachStepKeepsOrForgetsTheWantedStream) {
    const StreamCase cases[] = {
        // A connection made anew: the stream comes back with it.
        {"interrupt", true, [](RobotStateStream& s) { s.interrupt(); }, true, 37},
        {"interrupt, none wanted", false, [](RobotStateStream& s) { s.interrupt(); }, false, 7},
        // The application's stop: nothing is asked for again.
        {"stop", true, [](RobotStateStream& s) { s.stop(); }, false, 7},
        // A renewal whose connection is gone already: the next one asks again.
        {"renew over a lost connection", true, [](RobotStateStream& s) { s.renew(true, "eci.ip: refused"); }, true, 7},
        {"renew, none wanted", false, [](RobotStateStream& s) { s.renew(true, ""); }, false, 7},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        XService service;  // never connected
        XService rtService;
        RobotStateStream stream(service, rtService);
        if (c.wantedBefore) stream.receiver().subscribed({{"q_m"}, 1});

        c.step(stream);

        EXPECT_EQ(stream.receiver().subscription().has_value(), c.wantedAfter);
        EXPECT_EQ(stream.receiver().notReceivingText(), getExceptionStr(c.reportedText));
    }
}

}  // namespace
}  // namespace qorvex::testing
