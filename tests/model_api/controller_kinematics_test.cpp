// Kinematics the controller computes: round trips through the simulated
// controller (whose answers the model library computes) for every axis count,
// the requests as sent, and every kind of unusable reply.

#include "model_fixture.h"
#include "sim/arm/robot_state.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Equal as numbers, whether written as integers or reals.
bool sameJson(const Json::Value& a, const Json::Value& b) {
    // Compared before the types are, because Json::Value's own equality takes the integer 1 and
    // the real 1.0 for different values.
    if (a.isNumeric() && b.isNumeric()) return a.asDouble() == b.asDouble();
    // Past this line both have the same type and size. If not, plain equality settles it.
    if (a.type() != b.type() || a.size() != b.size()) return a == b;
    if (a.isArray()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.isObject()) {
        // Looking up the names of a is enough: the sizes are equal, so b cannot hold a further
        // member once all of a's are found.
        for (const auto& name : a.getMemberNames()) {
            if (!b.isMember(name) || !sameJson(a[name], b[name])) return false;
        }
        return true;
    }
    // Texts, booleans and null end up here and have to be equal exactly.
    return a == b;
}

class ControllerKinematics : public ModelTest {
protected:
    // Follows one posture through calcFk, calcIk and calcAllIkSolutions, first without and then
    // with a tool. A failed ASSERT returns from this helper only, so the calls for the other arms
    // still run.
    template <unsigned short N>
    void roundTrip(const char* type, const char* workType, const std::array<double, N>& q) {
        start(type, N, workType);
        Model_T<N> model(service_);
        std::error_code ec;
        const CartesianPosition pose = model.calcFk(q, ec);
        ASSERT_EQ(ec.value(), 0) << type << ": " << ec.message();
        const std::array<double, N> solved = model.calcIk(pose, ec);
        ASSERT_EQ(ec.value(), 0) << type << ": " << ec.message();
        std::array<double, N> back{};
        // The solved joints may be another solution than q, so the poses are compared and not the
        // joints.
        const CartesianPosition again = model.calcFk(solved, ec);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(again.trans[i], pose.trans[i], 1e-7) << type;
            // The remainder takes out whole turns: angles just below pi and just above -pi differ
            // by nearly 2 pi as numbers but by almost nothing as rotations.
            EXPECT_NEAR(std::remainder(again.rpy[i] - pose.rpy[i], 2 * M_PI), 0, 1e-7) << type;
        }
        // The stale entry has to be gone afterwards; if solutions were appended to it, confs would
        // be one longer than all.
        std::vector<std::vector<int>> confs{{9}};
        const auto all = model.calcAllIkSolutions(pose, confs, ec);
        ASSERT_EQ(ec.value(), 0) << type;
        ASSERT_FALSE(all.empty()) << type;
        ASSERT_EQ(confs.size(), all.size());
        for (const auto& joints : all) {
            // The solutions come as vectors while calcFk takes a fixed-size array, hence the copy.
            for (std::size_t i = 0; i < N; ++i) back[i] = joints[i];
            const CartesianPosition p = model.calcFk(back, ec);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.trans[i], pose.trans[i], 1e-7) << type;
        }
        // With a tool set the pose is the tool's in the reference frame, and
        // inverse kinematics of it gives joints back that reach it.
        Toolset tool;
        // The tool shifts the pose along z and the reference frame shifts and turns it in the
        // plane, so both parts of the toolset matter to the result.
        tool.end = Frame({0, 0, 0.1}, {0, 0, 0.3});
        tool.ref = Frame({0.2, 0.1, 0}, {0, 0, 0.5});
        const CartesianPosition toolPose = model.calcFk(q, tool, ec);
        ASSERT_EQ(ec.value(), 0) << type;
        const std::array<double, N> viaTool = model.calcIk(toolPose, tool, ec);
        ASSERT_EQ(ec.value(), 0) << type;
        const CartesianPosition toolAgain = model.calcFk(viaTool, tool, ec);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(toolAgain.trans[i], toolPose.trans[i], 1e-7) << type;
        // Guards the tool round trip itself: if both directions ignored the toolset, they would
        // still agree with each other, but the pose would equal the one without a tool.
        EXPECT_GT(std::fabs(toolPose.trans[2] - pose.trans[2]) + std::fabs(toolPose.trans[0] - pose.trans[0]), 1e-3);
    }
};

TEST_F(ControllerKinematics, RoundTripsForEveryAxisCount) {
    // N has to be given explicitly, as it cannot be deduced from a braced list.
    roundTrip<3>("QDX3", "industrial", {0.3, 0.5, -0.4});
    roundTrip<4>("QDX4", "industrial", {0.3, 0.5, -0.4, 0.2});
    roundTrip<5>("ZUB17_5", "cobot", {0.3, 0.5, -0.4, 0.2, 0.6});
    roundTrip<6>("Velmo3", "cobot", {0.3, 0.5, -0.4, 0.2, 0.6, -0.3});
    roundTrip<6>("VelmoKV7", "cobot", {0.3, 0.5, -0.4, 0.2, 0.6, -0.3});
    roundTrip<7>("VelmoPro7", "cobot", {0.3, 0.5, -0.4, 0.8, 0.6, -0.5, 0.2});
}

// The controller answers inverse kinematics as the library's own solvers
// do: the solution in the configuration asked for (the quarter turn of each
// joint, as calcFk reports it), and without one the solution nearest the
// joints where the arm stands; a 7-axis arm keeps the arm angle asked for.
// So a posture's forward kinematics leads back to the posture, whichever of
// the arm's solutions it is.
class ControllerInverseKinematics : public ControllerKinematics {
protected:
    // Each posture is asked for twice: with the configuration calcFk reported, then without one
    // but with the simulated arm placed at the posture. Both have to give q itself and not just
    // some solution that reaches the pose.
    template <unsigned short N>
    void expectPosturesBack(const char* type, std::initializer_list<std::array<double, N>> postures) {
        start(type, N);
        Model_T<N> model(service_);
        for (const std::array<double, N>& q : postures) {
            SCOPED_TRACE(std::string(type) + " at " + ::testing::PrintToString(q));
            std::error_code ec;
            CartesianPosition pose = model.calcFk(q, ec);
            ASSERT_EQ(ec.value(), 0) << ec.message();
            // One entry for each joint is needed for the configuration to tell the solutions
            // apart.
            ASSERT_EQ(pose.confData.size(), N);
            expectNear(model.calcIk(pose, ec), q);
            EXPECT_EQ(ec.value(), 0) << ec.message();
            // Without a configuration: the arm standing at the posture.
            sim_->extension<tandu::sim::RobotState>().change(
                [&](tandu::sim::RobotStateValues& v) { v.jointPos.assign(q.begin(), q.end()); });
            // An empty list leaves "conf" out of the request, so the controller has to go by where
            // the arm stands. The elbow value stays in the pose, so a 7-axis arm is still asked
            // for the same arm angle.
            pose.confData.clear();
            expectNear(model.calcIk(pose, ec), q);
            EXPECT_EQ(ec.value(), 0) << ec.message();
        }
    }

    // N is std::size_t here, the type of std::array's own size parameter; with unsigned short it
    // could not be deduced from the arguments.
    template <std::size_t N>
    static void expectNear(const std::array<double, N>& solved, const std::array<double, N>& q) {
        // No whole turns are taken out, unlike in roundTrip: a joint that is a full turn off
        // reaches the same pose but is the wrong answer.
        for (std::size_t i = 0; i < N; ++i) EXPECT_NEAR(solved[i], q[i], 1e-8) << "joint " << i + 1;
    }
};

TEST_F(ControllerInverseKinematics, AnswersThePostureItsForwardKinematicsCameFrom) {
    // A plain posture, one with the shoulder, elbow and wrist the other way,
    // one with joints near the ends of their ranges, and, on the arms whose
    // last joint turns further, one with that joint past half a turn (the
    // controller answers joints inside the ranges only).
    for (const char* type : {"Velmo3", "Velmo7", "VelmoKV7", "VelmoKV12", "ZUB18", "WD4"}) {
        expectPosturesBack<6>(
            type,
            {{0.3, 0.5, -0.4, 0.2, 0.6, -0.3}, {-2.5, -0.7, 1.9, -2.2, -1.1, 2.8}, {3.0, 0.4, -0.9, 1.2, -0.8, -3.0}});
    }
    // The last joint at -4.0 stands in the same place as at -4.0 + 2 pi, about 2.28. The answer
    // has to be -4.0, so the solver may not simply bring angles into half a turn either way.
    for (const char* type : {"Velmo3", "Velmo7"}) expectPosturesBack<6>(type, {{3.0, 0.4, -0.9, 1.2, -0.8, -4.0}});
    for (const char* type : {"VelmoPro7", "VelmoPro3"}) {
        // In the last posture joint 7 at 4.2 has a twin at about -2.08, a full turn away, which
        // would be the wrong answer.
        expectPosturesBack<7>(type, {{0.3, 0.5, -0.4, 0.8, 0.6, -0.5, 0.2},
                                     {-2.0, -0.9, 1.4, -1.6, 2.1, 0.7, -2.9},
                                     {2.9, 0.6, -0.3, 1.1, -0.4, 0.9, 4.2}});
    }
}

TEST_F(ControllerKinematics, RequestsAsSent) {
    start("VelmoKV7", 6);
    Model_T<6> model(service_);
    std::error_code ec;
    CartesianPosition posture({0.4, 0.1, 0.5}, {3.1, 0.1, 0.2});
    posture.elbow = 0.25;
    // Nine entries for six axes: the request carries the first six and fills up with zeros to
    // eight, so 7, 8 and 9 are dropped.
    posture.confData = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    model.calcIk(posture, ec);
    Json::Value sent = sim_->requests("sys.calc.ik").back().payload;
    EXPECT_TRUE(sameJson(sent["conf"], parse("[1, 2, 3, 4, 5, 6, 0, 0]"))) << sent;
    // Single inverse kinematics sends the arm angle as a list of one number under "redundant"; the
    // request for all solutions further down sends it as a plain number under "elb".
    EXPECT_TRUE(sameJson(sent["redundant"], parse("[0.25]"))) << sent;
    EXPECT_EQ(posture.confData.size(), 9u);  // the caller's posture is not changed
    posture.confData.clear();
    model.calcIk(posture, ec);
    EXPECT_FALSE(sim_->requests("sys.calc.ik").back().payload.isMember("conf"));

    Toolset tool;
    tool.load = Load(1.5, {0, 0, 0.1}, {0.01, 0.02, 0.03});
    model.calcFk({1, 2, 3, 4, 5, 6}, ec);
    // Without a tool the payload is the bare joint list; with one it becomes an object holding the
    // joints and the toolset.
    EXPECT_TRUE(sameJson(sim_->requests("sys.calc.fk").back().payload, parse("[1, 2, 3, 4, 5, 6]")));
    model.calcFk({1, 2, 3, 4, 5, 6}, tool, ec);
    sent = sim_->requests("sys.calc.fk").back().payload;
    EXPECT_TRUE(sameJson(sent["jnt_pos"], parse("[1, 2, 3, 4, 5, 6]"))) << sent;
    EXPECT_TRUE(sameJson(sent["tool_set"]["load"],
                         parse(R"({"mass": 1.5, "cog": [0, 0, 0.1], "inertia": [0.01, 0.02, 0.03]})")))
        << sent;
    // The end frame was never set, so the default one goes out as zeros and is not left out.
    EXPECT_TRUE(sameJson(sent["tool_set"]["end"], parse(R"({"trans": [0, 0, 0], "rot": [0, 0, 0]})"))) << sent;

    std::vector<std::vector<int>> confs;
    model.calcAllIkSolutions(posture, confs, ec);
    EXPECT_EQ(sim_->requests("utils.calc.all.ik").back().payload["elb"].asDouble(), 0.25);

    // Nothing non-finite is sent.
    const std::size_t sentBefore = sim_->requestCount();
    // This posture stays non-finite for both inverse calls. The two calcFk calls then test a joint
    // and, with finite joints, a mass inside the toolset.
    posture.trans[1] = NAN;
    EXPECT_EQ(model.calcIk(posture, ec), (std::array<double, 6>{}));
    EXPECT_EQ(ec.value(), 259);
    model.calcAllIkSolutions(posture, confs, ec);
    EXPECT_EQ(ec.value(), 259);
    model.calcFk({0, 0, INFINITY, 0, 0, 0}, ec);
    EXPECT_EQ(ec.value(), 259);
    tool.load.mass = NAN;
    model.calcFk({0, 0, 0, 0, 0, 0}, tool, ec);
    EXPECT_EQ(ec.value(), 259);
    EXPECT_EQ(sim_->requestCount(), sentBefore);
}

TEST_F(ControllerKinematics, UnusableIkRepliesGiveTheirCodesAndZeros) {
    start("VelmoKV7", 6);
    Model_T<6> model(service_);
    struct Case {
        const char* reply;  // JSON, or "never"
        int code;
    };
    // An "error" entry outweighs the usable joints beside it, a bare negative number is passed on
    // as the code, and a reply without six numbers under "data" gives 261. Silence has its own
    // code, 263.
    const Case cases[] = {
        {R"({"error": 3, "data": [1, 2, 3, 4, 5, 6]})", -32},
        {"-7", -7},
        {"0", 261},  // success without joints is no solution
        {R"({"data": [1, 2, 3, 4, 5]})", 261},
        {R"({"data": [1, 2, "3", 4, 5, 6]})", 261},
        {R"({"data": {"q": 1}})", 261},
        {R"("text")", 261},
        {"null", 261},
        {"[1, 2, 3, 4, 5, 6]", 261},
        {"never", 263},
    };
    for (const Case& c : cases) {
        const bool answered = std::string(c.reply) != "never";
        // Set before the request is made, since the last case gets no reply at all.
        expectAnswer(answered);
        sim_->scriptNext("sys.calc.ik", answered ? Reply::value(parse(c.reply)) : Reply::never());
        // A new code for each case, so none is carried over from the one before.
        std::error_code ec;
        EXPECT_EQ(model.calcIk(CartesianPosition(), ec), (std::array<double, 6>{})) << c.reply;
        EXPECT_EQ(ec.value(), c.code) << c.reply;
    }
    // The loop ended with the unanswered case, so the expectation has to be turned back before a
    // normal reply.
    expectAnswer(true);
    // Eight joints for six axes: the first six are taken and the rest ignored, whereas five were
    // refused above.
    sim_->scriptNext("sys.calc.ik", Reply::value(parse(R"({"data": [1, 2, 3, 4, 5, 6, 7, 8]})")));
    std::error_code ec;
    EXPECT_EQ(model.calcIk(CartesianPosition(), ec), (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ec.value(), 0);
}

TEST_F(ControllerKinematics, UnusableFkRepliesGiveTheirCodesAndTheZeroPose) {
    start("QDX3", 3, "industrial");
    Model_T<3> model(service_);
    struct Entry {
        const char* reply;
        int code;
    };
    // Both "trans" and "rot" have to be there with three numbers. "conf" and "elb" may be missing,
    // but one that is present and holds a text spoils the whole reply.
    const Entry cases[] = {
        {"-4", -4},
        {"0", 261},
        {"null", 261},
        {R"({"other": 1})", 261},
        {R"({"data": {"trans": [1, 2], "rot": [0, 0, 0]}})", 261},
        {R"({"data": {"trans": [1, 2, 3]}})", 261},
        {R"({"data": {"trans": [1, "2", 3], "rot": [0, 0, 0]}})", 261},
        {R"({"data": {"trans": [1, 2, 3], "rot": [0, 0, 0], "conf": ["a"]}})", 261},
        {R"({"data": {"trans": [1, 2, 3], "rot": [0, 0, 0], "elb": "x"}})", 261},
        {R"({"data": "pose"})", 261},
        {"[1, 2, 3]", 261},
        {"never", 263},
    };
    for (const Entry& c : cases) {
        const bool answered = std::string(c.reply) != "never";
        expectAnswer(answered);
        sim_->scriptNext("sys.calc.fk", answered ? Reply::value(parse(c.reply)) : Reply::never());
        std::error_code ec;
        const CartesianPosition pose = model.calcFk({0.1, 0.2, 0.3}, ec);
        EXPECT_EQ(ec.value(), c.code) << c.reply;
        // Nothing of a refused reply may reach the caller, not even a position that was readable
        // before the bad entry.
        EXPECT_EQ(pose.trans, (std::array<double, 3>{})) << c.reply;
        EXPECT_EQ(pose.pos, (std::array<double, 16>{})) << c.reply;
        EXPECT_TRUE(pose.confData.empty());
    }
    expectAnswer(true);
    // The configuration entry -2.0 is written as a real but is a whole number, so it is accepted
    // and read as -2.
    sim_->scriptNext("sys.calc.fk",
                     Reply::value(parse(
                         R"({"data": {"trans": [1, 2, 3], "rot": [0.1, 0.2, 0.3], "conf": [1, -2.0], "elb": 0.5}})")));
    std::error_code ec;
    const CartesianPosition pose = model.calcFk({0.1, 0.2, 0.3}, ec);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(pose.trans, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(pose.confData, (std::vector<int>{1, -2}));
    EXPECT_EQ(pose.elbow, 0.5);
    // The arm angle is stored without raising the flag, and the matrix in pos stays zero: the
    // reply fills trans, rpy, confData and elbow, and a caller cannot count on the other two.
    EXPECT_FALSE(pose.hasElbow);
    EXPECT_EQ(pose.pos, (std::array<double, 16>{}));
}

TEST_F(ControllerKinematics, UnusableAllIkRepliesGiveTheirCodes) {
    start("VelmoPro7", 7);
    Model_T<7> model(service_);
    struct Case {
        // An owning string, because some replies are put together from `good` and a pointer to
        // such a temporary would dangle.
        std::string reply;
        int code;
        std::size_t confsAfter;  // configurations left in the caller's list (it held one)
    };
    const std::string good = R"({"jnt": [1, 2, 3, 4, 5, 6, 7], "conf": [0, 1]})";
    // The caller's list survives as long as no "result" list is found. Once there is one, the old
    // entries go and each good solution adds its own: a bad first solution leaves 0, a good one
    // followed by a bad one leaves 1, which is then the reported [0, 1] and no longer {4, 4}. An
    // empty result is a success with no solutions.
    const Case cases[] = {
        {"-9", -9, 1},
        {"0", 257, 1},
        {R"({"data": {}})", 257, 1},
        {R"({"data": {"result": {}}})", 257, 1},
        {R"({"result": []})", 257, 1},
        {R"({"data": {"result": []}})", 0, 0},
        {R"({"data": {"result": [)" + good + R"(, {"jnt": [1, 2]}]}})", 261, 1},
        {R"({"data": {"result": [{"jnt": [1, 2, 3, 4, 5, 6], "conf": []}]}})", 261, 0},
        {R"({"data": {"result": [{"jnt": [1, 2, 3, 4, 5, 6, "7"], "conf": []}]}})", 261, 0},
        {R"({"data": {"result": [{"jnt": [1, 2, 3, 4, 5, 6, 7], "conf": ["x"]}]}})", 261, 0},
        {R"({"data": {"result": [7]}})", 261, 0},
    };
    for (const Case& c : cases) {
        const std::string text = c.reply;
        sim_->scriptNext("utils.calc.all.ik", Reply::value(parse(text)));
        std::vector<std::vector<int>> confs{{4, 4}};
        std::error_code ec;
        const auto solutions = model.calcAllIkSolutions(CartesianPosition(), confs, ec);
        EXPECT_EQ(ec.value(), c.code) << text;
        // Even the solution read before a bad one is withheld, although its configuration stays in
        // the list.
        EXPECT_TRUE(solutions.empty()) << text;
        EXPECT_EQ(confs.size(), c.confsAfter) << text;
    }
    sim_->scriptNext("utils.calc.all.ik", Reply::value(parse(R"({"data": {"result": [)" + good + "]}}")));
    std::vector<std::vector<int>> confs;
    std::error_code ec;
    const auto solutions = model.calcAllIkSolutions(CartesianPosition(), confs, ec);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(solutions, (std::vector<std::vector<double>>{{1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(confs, (std::vector<std::vector<int>>{{0, 1}}));
}

}  // namespace
}  // namespace qorvex::testing
