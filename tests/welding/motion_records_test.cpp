// The welding command records: constructor defaults, the pendulum's two
// forms, setters that always clear the error code, and deep copies.

#include <gtest/gtest.h>

#include <functional>

#include "tanduSDK/arc_welding.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {
namespace {

using AW = ArcWelding;

// Only x varies between poses. Checking trans[0] is therefore enough to tell which pose ended up
// in which field.
CartesianPosition pose(double x) { return CartesianPosition({x, 0.2, 0.3, 0.1, 0.0, 3.1}); }

// A code that is already set before a call, used to show that a setter resets it instead of
// leaving an earlier failure in place.
std::error_code staleError() { return internal::makeError(-260); }

TEST(WeldingRecords, DefaultsLeaveEverythingUngiven) {
    AW::ArcSetOpt opt;
    EXPECT_TRUE(opt.arc_data.empty());
    EXPECT_TRUE(opt.ref_start);
    EXPECT_EQ(opt.distance, 0.0);

    AW::WMoveLCommand line(pose(0.5));
    // Here -1 stands for a value that was not given, for speed, zone and rotSpeed alike. Zero is
    // not used for this.
    EXPECT_EQ(line.speed, -1);
    EXPECT_EQ(line.zone, -1);
    EXPECT_EQ(line.rotSpeed, -1.0);
    EXPECT_EQ(line.offset.type, CartesianPosition::Offset::none);
    EXPECT_TRUE(line.getWeaveData().empty());
    EXPECT_TRUE(line.arc_set_opt.arc_data.empty());

    // After the two poses come angle, speed, zone, weave name and track name. The rotation type is
    // not among the arguments and starts as constPose.
    AW::WMoveCFCommand circle(pose(0.5), pose(0.6), 3.14, 100, 5, "w1", "t1");
    EXPECT_EQ(circle.angle, 3.14);
    EXPECT_EQ(circle.rotType, MoveCFCommand::constPose);
    EXPECT_EQ(circle.speed, 100);
    EXPECT_EQ(circle.zone, 5);
    EXPECT_EQ(circle.getWeaveData(), "w1");
    EXPECT_EQ(circle.getTrackData(), "t1");

    AW::WMoveCCommand arc(pose(0.5), pose(0.6), 50, 2, "w2", "t2");
    // The second pose is the aux point; the first one is the target.
    EXPECT_EQ(arc.aux.trans[0], 0.6);
    EXPECT_EQ(arc.getTrackData(), "t2");

    AW::ArcOnCommand on;
    // The arc commands start with the set name "default", unlike the weave name of a move, which
    // starts empty.
    EXPECT_EQ(on.getArcOnData(), "default");
    EXPECT_EQ(on.getArcData(), "default");
    EXPECT_EQ(AW::ArcOffCommand().getArcOffData(), "default");

    double time = 0, speed = 0;
    bool flag = false;
    // The getter returns its three values through references. One constructor argument gives the
    // time; the speed then defaults to 1.0 and the flag to true.
    AW::FeedOnWireCommand(2.0).getFeedOnWireData(time, speed, flag);
    EXPECT_EQ(speed, 1.0);
    EXPECT_TRUE(flag);
    AW::FeedBackWireCommand(3.0).getFeedBackWireData(time, speed, flag);
    EXPECT_EQ(time, 3.0);
    EXPECT_TRUE(flag);

    AW::LaserSearchCommand search("he", "ls", pose(0.1));
    EXPECT_EQ(search.speed, -1);
    EXPECT_EQ(search.zone, -1);
}

TEST(WeldingRecords, PendulumWithAndWithoutStartPoint) {
    // The order is start aux, target, target aux, speed, frequency, left dwell, right dwell. There
    // is no argument for the zone, which stays at -1 even when the speed is given.
    AW::WMoveLPendulumCommand first(pose(0.1), pose(0.5), pose(0.6), 80, 2.0, 100, 200);
    EXPECT_TRUE(first.enableStartAux);
    EXPECT_EQ(first.startAux.trans[0], 0.1);
    EXPECT_EQ(first.target.trans[0], 0.5);
    EXPECT_EQ(first.targetAux.trans[0], 0.6);
    EXPECT_EQ(first.speed, 80);
    EXPECT_EQ(first.zone, -1);
    EXPECT_EQ(first.frequency, 2.0);
    EXPECT_EQ(first.dwellTimeLeft, 100);
    EXPECT_EQ(first.dwellTimeRight, 200);
    EXPECT_EQ(first.targetOffset.type, CartesianPosition::Offset::none);

    // Passing nullptr selects the form without a start point. The enableStartAux flag is what
    // tells the two forms apart; startAux itself is filled with zeros, which could also be read as
    // a real pose.
    AW::WMoveLPendulumCommand next(nullptr, pose(0.7), pose(0.8));
    EXPECT_FALSE(next.enableStartAux);
    for (double v : next.startAux.trans) EXPECT_EQ(v, 0.0);
    for (double v : next.startAux.rpy) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(next.frequency, 0.1);
    EXPECT_EQ(next.zone, -1);
    EXPECT_EQ(next.speed, -1);
}

TEST(WeldingRecords, SettersStoreAndClearAnEarlierError) {
    std::error_code ec = staleError();
    AW::FeedOnWireCommand feed(1.0);
    feed.setFeedOnWireData(2.0, 1.5, false, ec);
    EXPECT_FALSE(ec);
    double time = 0, speed = 0;
    // Starts as true so that the false expected below has to come from the getter.
    bool isFeed = true;
    feed.getFeedOnWireData(time, speed, isFeed);
    EXPECT_EQ(time, 2.0);
    EXPECT_EQ(speed, 1.5);
    EXPECT_FALSE(isFeed);

    ec = staleError();
    AW::FeedBackWireCommand back(1.0);
    back.setFeedBackWireData(-1.0, 0.5, false, ec);  // signs are not checked
    EXPECT_FALSE(ec);
    back.getFeedBackWireData(time, speed, isFeed);
    EXPECT_EQ(time, -1.0);
    EXPECT_FALSE(isFeed);

    // Pairs a setter with the getter of the same field, so that one loop can check them for every
    // command type.
    struct NameCase {
        const char* label;
        std::function<void(const std::string&, std::error_code&)> set;
        std::function<std::string()> get;
    };
    // The lambdas in the table capture these commands by reference, so the commands must be
    // declared before the table and outlive the loop.
    AW::ArcOnCommand on;
    AW::ArcOffCommand off;
    AW::WeaveOnCommand weave("w");
    AW::LaserTrackOnCommand track("he", "lt");
    AW::WMoveLCommand line(pose(0.5));
    AW::WMoveCCommand arc(pose(0.5), pose(0.6));
    AW::WMoveCFCommand circle(pose(0.5), pose(0.6), 1.0);
    const NameCase cases[] = {
        {"arc on set", [&](auto& n, auto& e) { on.setArcOnData(n, e); }, [&] { return on.getArcOnData(); }},
        {"arc on weld set", [&](auto& n, auto& e) { on.setArcData(n, e); }, [&] { return on.getArcData(); }},
        {"arc off set", [&](auto& n, auto& e) { off.setArcOffData(n, e); }, [&] { return off.getArcOffData(); }},
        {"weave on", [&](auto& n, auto& e) { weave.setWeaveData(n, e); }, [&] { return weave.getWeaveData(); }},
        {"hand-eye", [&](auto& n, auto& e) { track.setHandEyeData(n, e); }, [&] { return track.getHandEyeData(); }},
        {"laser track", [&](auto& n, auto& e) { track.setLaserTrackData(n, e); },
         [&] { return track.getLaserTrackData(); }},
        {"line weave", [&](auto& n, auto& e) { line.setWeaveData(n, e); }, [&] { return line.getWeaveData(); }},
        {"line track", [&](auto& n, auto& e) { line.setTrackData(n, e); }, [&] { return line.getTrackData(); }},
        {"arc weave", [&](auto& n, auto& e) { arc.setWeaveData(n, e); }, [&] { return arc.getWeaveData(); }},
        {"arc track", [&](auto& n, auto& e) { arc.setTrackData(n, e); }, [&] { return arc.getTrackData(); }},
        {"circle weave", [&](auto& n, auto& e) { circle.setWeaveData(n, e); }, [&] { return circle.getWeaveData(); }},
        {"circle track", [&](auto& n, auto& e) { circle.setTrackData(n, e); }, [&] { return circle.getTrackData(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set again on each pass, because the previous setter has just cleared it.
        ec = staleError();
        // The label is part of the stored name, which makes each name unique. If two fields shared
        // storage, a later write would replace an earlier name; the check after the loop looks for
        // that on the line command.
        c.set(std::string("set_") + c.label, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(c.get(), std::string("set_") + c.label);
    }
    // The line's weave and track names are two fields, not one.
    EXPECT_EQ(line.getWeaveData(), "set_line weave");
}

TEST(WeldingRecords, CopiesAreIndependent) {
    std::error_code ec;
    AW::WMoveLCommand source(pose(0.5), 100, 5, "w", "t");
    source.arc_set_opt.arc_data = "a";
    // Taken before the source is changed. The three changes that follow cover a pose, the nested
    // arc options and a name set through a setter, and the copy must keep the old value of each.
    AW::WMoveLCommand copy = source;
    source.target.trans[0] = 9.0;
    source.arc_set_opt.arc_data = "b";
    source.setWeaveData("w2", ec);
    EXPECT_EQ(copy.target.trans[0], 0.5);
    EXPECT_EQ(copy.arc_set_opt.arc_data, "a");
    EXPECT_EQ(copy.getWeaveData(), "w");
    EXPECT_EQ(copy.getTrackData(), "t");

    AW::WMoveLPendulumCommand pendulum(pose(0.1), pose(0.5), pose(0.6));
    AW::WMoveLPendulumCommand pcopy = pendulum;
    // The start point needs its own check, since it is the optional part of this command: the copy
    // has to keep 0.1 after the source moves to 7.0.
    pendulum.startAux.trans[0] = 7.0;
    EXPECT_EQ(pcopy.startAux.trans[0], 0.1);
}

}  // namespace
}  // namespace qorvex::testing
