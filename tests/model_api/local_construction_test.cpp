// Building a local model: the type a controller's type name selects, the
// refusals, the parameters read from the controller and the joint limits and
// joint models of each type.

#include <cmath>
#include <limits>

#include "model_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using Probe = internal::testing::ModelProbe;

// Radians per degree. The limit tests compare products of this constant with EXPECT_EQ, so its
// last digits count: 360 * kDeg has to come out as exactly the 6.283185307179586 the model holds.
constexpr double kDeg = 0.017453292519943295;

class LocalConstruction : public ModelTest {
protected:
    // The rated payload a built model accepts: the largest mass its torque
    // queries still answer.
    template <unsigned short N>
    static double ratedPayload(VelmoModel<N>& model) {
        return Probe::robotModel(model).GetMaxLoad();
    }

    // Rebuilds the "eci.robot_model" answer from the simulated arm's own numbers, lengths still in
    // millimetres. Element i of each array is element i of the arm's list, so a test can spoil or
    // shift one parameter by index and leave the rest valid.
    Json::Value standardReply(const std::string& type, int joints) {
        const auto arm = tandu::sim::simArmOf(type, joints);
        Json::Value reply(Json::objectValue);
        for (double v : arm.dimensionsMm) reply["rd"].append(v);
        for (double v : arm.wf) reply["wf"].append(v);
        for (double v : arm.nf) reply["nf"].append(v);
        return reply;
    }
};

TEST_F(LocalConstruction, TypeNamesSelectTheirTables) {
    struct Case {
        const char* name;
        double payload;      // rated payload of the selected type
        double joint2Lower;  // degrees
    };
    // First rule that holds wins: "KV7" before "ZUB12", "WD3" before "WD4".
    const Case cases[] = {{"VelmoKV7", 7, -175}, {"ZUB7x", 7, -175}, {"ZUB12 KV7", 7, -175}, {"KV18", 12, -175},
                          {"ZUB20", 12, -175},   {"xWD3x", 3, -135}, {"WD3 WD4", 3, -135},   {"ZUD4", 4, -135},
                          {"Velmo3", 3, -120},   {"Velmo7", 7, -120}};
    start("VelmoKV7", 6);
    // The controller is started once, as VelmoKV7, and only the name handed to localModel changes,
    // so a different payload or limit comes from that name.
    for (const Case& c : cases) {
        VelmoModel<6> model = localModel<6>(c.name);
        EXPECT_EQ(ratedPayload(model), c.payload) << c.name;
        // q(1) counts from zero and is joint 2. The payload alone can't tell the tables apart:
        // "xWD3x" and "Velmo3" both carry 3 kg, but their lower limits are -135 and -120 degrees.
        EXPECT_DOUBLE_EQ(Probe::robotModel(model).GetJntLimitLower().q(1), c.joint2Lower * kDeg) << c.name;
    }
    VelmoModel<7> pro3 = localModel<7>("VelmoPro3");
    EXPECT_EQ(ratedPayload(pro3), 3);
    VelmoModel<7> pro7 = localModel<7>("VelmoPro7");
    EXPECT_EQ(ratedPayload(pro7), 7);
}

TEST_F(LocalConstruction, RefusesTypesWithoutATableOfItsAxisCount) {
    start("VelmoKV7", 6);
    // Takes any callable, since localModel returns a different type for each axis count. Only
    // ExecutionException is caught; another exception type leaves the lambda and fails the test.
    // The text is searched for as a substring, so the message may carry more around it.
    const auto refused = [](auto build, const std::string& expected) {
        try {
            build();
            ADD_FAILURE() << "built: " << expected;
        } catch (const ExecutionException& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    };
    const std::string unsupported = "VelmoModel library unsupported robot type: ";
    // The trailing space must be refused and quoted back untrimmed. Here a name that merely
    // contains a known type is not enough, whereas the 6-axis names above match inside longer
    // ones, as in "xWD3x".
    refused([&] { localModel<7>("VelmoPro7 "); }, unsupported + "VelmoPro7 ");
    refused([&] { localModel<6>("SR6"); }, unsupported + "SR6");
    // Other axis counts than the type's arm: no table is read.
    refused([&] { localModel<6>("VelmoPro7"); }, unsupported + "VelmoPro7");
    refused([&] { localModel<7>("VelmoKV7"); }, unsupported + "VelmoKV7");
    refused([&] { localModel<5>("VelmoKV7"); }, unsupported + "VelmoKV7");
    refused([&] { localModel<5>("ZUB17_5"); }, unsupported + "ZUB17_5");
}

TEST_F(LocalConstruction, UnusableParametersAreRefused) {
    start("VelmoKV7", 6);
    const Json::Value standard = standardReply("VelmoKV7", 6);
    struct Case {
        const char* what;
        Reply reply;
        const char* message;
    };
    // Json::Value copies deeply, so each variant gets exactly one defect and `standard` stays
    // intact for the long reply further down.
    Json::Value shortRd = standard, textInWf = standard, rdNotArray = standard, noNf = standard;
    shortRd["rd"].resize(20);
    textInWf["wf"][3] = "x";
    rdNotArray["rd"] = Json::Value(Json::objectValue);
    noNf.removeMember("nf");
    const Case cases[] = {
        {"rd of 20", Reply::value(shortRd), "Load model error. (protocol mismatch)"},
        {"text in wf", Reply::value(textInWf), "Load model error. (protocol mismatch)"},
        {"rd an object", Reply::value(rdNotArray), "Load model error. (protocol mismatch)"},
        {"no nf", Reply::value(noNf), "Load model error. (protocol mismatch)"},
        {"an integer", Reply::withCode(-3), "Load model error. (protocol mismatch)"},
        {"no reply", Reply::never(), "Load model error. (timeout)"},
    };
    for (const Case& c : cases) {
        // False only for the silent case; the std::string makes this a comparison of text, not of
        // pointers. The setting outlives the loop, whose last case leaves it false, so it is
        // switched back on before the next build.
        expectAnswer(std::string(c.what) != "no reply");
        // Has to be scripted before localModel, because building the model is what asks for the
        // parameters.
        sim_->scriptNext("eci.robot_model", c.reply);
        try {
            localModel<6>("VelmoKV7");
            ADD_FAILURE() << c.what;
        } catch (const ExecutionException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Surplus values are ignored; millimetres become metres.
    expectAnswer(true);
    Json::Value longRd = standard;
    longRd["rd"].append(999);
    longRd["rd"].append(999);
    longRd["rd"].append(999);
    sim_->scriptNext("eci.robot_model", Reply::value(longRd));
    VelmoModel<6> model = localModel<6>("VelmoKV7");
    // 490 mm in the reply reads back as 0.49 m. A surplus 999 taken over and converted would show
    // up as 0.999 in the entry checked next, which must stay zero.
    EXPECT_DOUBLE_EQ(Probe::robotModel(model).GetRobDimensions()[8], 0.49);
    EXPECT_EQ(Probe::robotModel(model).GetRobDimensions()[21], 0.0);
}

TEST_F(LocalConstruction, SevenAxisTypesUseTheirOwnLastLinkMoments) {
    start("VelmoPro7", 7);
    VelmoModel<7> standard = localModel<7>("VelmoPro7");
    Json::Value changed = standardReply("VelmoPro7", 7);
    changed["nf"][43] = 5.0;
    changed["nf"][44] = -5.0;
    // Entry 42 is shifted as a control. Without it the test would also pass if the scripted reply
    // were never read; with it, 42 must follow the reply while 43 and 44 ignore their 5 and -5.
    changed["nf"][42] = changed["nf"][42].asDouble() + 1.0;
    sim_->scriptNext("eci.robot_model", Reply::value(changed));
    VelmoModel<7> replaced = localModel<7>("VelmoPro7");
    const auto& nf = Probe::robotModel(replaced).GetLinearDynParamNf();
    EXPECT_EQ(nf[43], -0.006432889228060048);
    EXPECT_EQ(nf[44], 0.007339095464720663);
    EXPECT_EQ(nf[42], changed["nf"][42].asDouble());
}

TEST_F(LocalConstruction, JointLimitsAndJointModels) {
    struct Case {
        const char* name;
        int joints;
        // An empty lowerDeg means the range is symmetric, the lower limit being the negated upper
        // one.
        std::vector<double> upperDeg, lowerDeg, velocityDeg;
    };
    const Case cases[] = {
        {"VelmoPro3", 7, {175, 120, 175, 120, 175, 120, 360}, {}, {180, 180, 180, 180, 225, 225, 225}},
        {"VelmoPro7", 7, {170, 120, 170, 120, 170, 120, 360}, {}, {180, 180, 180, 180, 225, 225, 225}},
        {"Velmo7", 6, {175, 120, 120, 175, 120, 360}, {}, {180, 180, 180, 225, 225, 225}},
        {"VelmoWD4",
         6,
         {175, 130, 130, 175, 175, 175},
         {-175, -135, -170, -175, -175, -175},
         {180, 180, 180, 225, 225, 225}},
        {"KV12", 6, {175, 175, 175, 175, 175, 175}, {}, {180, 180, 180, 225, 225, 225}},
    };
    for (const Case& c : cases) {
        start(c.name, c.joints);
        // Generic because the 6-axis and 7-axis models are distinct types. A failed ASSERT_EQ
        // leaves only this lambda: it prevents indexing past the joints, and the remaining cases
        // still run.
        auto check = [&](auto& model) {
            const auto& joints = Probe::robotModel(model).GetMechUnitJoints();
            ASSERT_EQ(joints.size(), static_cast<std::size_t>(c.joints)) << c.name;
            for (int i = 0; i < c.joints; ++i) {
                const auto& j = joints[static_cast<std::size_t>(i)];
                const double upper = c.upperDeg[i] * kDeg;
                // Tests for emptiness before indexing. VelmoPro3 joint 1 gives -175 from 175,
                // while VelmoWD4 joint 3 takes its own -170 against an upper 130.
                const double lower = c.lowerDeg.empty() ? -upper : c.lowerDeg[i] * kDeg;
                const double vel = c.velocityDeg[i] * kDeg;
                EXPECT_EQ(j.m_name, "robot_joint");
                EXPECT_EQ(j.m_limits.max_pos_allowed, upper) << c.name << " joint " << i + 1;
                EXPECT_EQ(j.m_limits.min_pos_allowed, lower) << c.name << " joint " << i + 1;
                EXPECT_EQ(j.m_limits.soft_upper_pos, upper);
                EXPECT_EQ(j.m_limits.soft_lower_pos, lower);
                EXPECT_EQ(j.m_limits.max_vel, vel) << c.name << " joint " << i + 1;
                EXPECT_EQ(j.m_limits.max_acc, 5 * vel);
                // Compared exactly, so the grouping matters: 100 * vel could round differently. At
                // 180 degrees/s, vel is about 3.1416, acceleration 15.708 and jerk 314.16.
                EXPECT_EQ(j.m_limits.max_jerk, 20 * (5 * vel));
            }
        };
        // The axis count is a template argument, so the run-time count has to pick between two
        // instantiations.
        if (c.joints == 7) {
            VelmoModel<7> model = localModel<7>(c.name);
            check(model);
        } else {
            VelmoModel<6> model = localModel<6>(c.name);
            check(model);
        }
    }
    // The edge values named for joint 7 of the 3 kg 7-axis arm.
    start("VelmoPro3", 7);
    VelmoModel<7> model = localModel<7>("VelmoPro3");
    const auto& j7 = Probe::robotModel(model).GetMechUnitJoints()[6].m_limits;
    // Plain literals that don't pass through kDeg, so an error in that constant can't cancel out
    // here. They are 360 degrees, 225 degrees/s, five times that speed and twenty times that
    // acceleration.
    EXPECT_EQ(j7.max_pos_allowed, 6.283185307179586);
    EXPECT_EQ(j7.max_vel, 3.9269908169872414);
    EXPECT_EQ(j7.max_acc, 19.634954084936208);
    EXPECT_EQ(j7.max_jerk, 392.69908169872417);
}

TEST_F(LocalConstruction, PayloadAboveTheRatedOneGivesZeroTorques) {
    start("Velmo7", 6);
    VelmoModel<6> model = localModel<6>("Velmo7");
    const std::array<double, 6> q{0.1, 0.5, -0.4, 0.3, 0.9, -0.2}, qd{0.3, 0.1, 0, 0, 0.2, 0.1}, qdd{};
    const std::array<double, 6> zero{};
    model.setLoad(7.0, {0, 0, 0.1}, {0.01, 0.01, 0.01});  // the rated payload itself
    EXPECT_NE(model.getTorque(q, qd, qdd, TorqueType::full), zero);
    // Just above the limit, well above, negative and not a number. NaN makes every ordered
    // comparison false, so a lone "mass > rated" check would let it through.
    for (double mass : {7.0001, 8.0, -0.1, std::nan("")}) {
        // setLoad must take these masses without throwing; the refusal shows only in the torque
        // queries.
        model.setLoad(mass, {0, 0, 0.1}, {0.01, 0.01, 0.01});
        std::array<double, 6> a, b, c, d, e;
        // Filled with ones so that zeros afterwards prove the call wrote each output rather than
        // left it alone.
        a.fill(1), b.fill(1), c.fill(1), d.fill(1), e.fill(1);
        EXPECT_EQ(model.getTorque(q, qd, qdd, TorqueType::full), zero) << mass;
        EXPECT_EQ(model.getTorque(q, qd, qdd, TorqueType::gravity), zero) << mass;
        model.getTorqueWithFriction(q, qd, qdd, a, b, c, d, e);
        for (const auto* out : {&a, &b, &c, &d, &e}) EXPECT_EQ(*out, zero) << mass;
        a.fill(1), b.fill(1), c.fill(1), e.fill(1);
        // This query has no friction output, so `d` is neither refilled nor checked.
        model.getTorqueNoFriction(q, qd, qdd, a, b, c, e);
        for (const auto* out : {&a, &b, &c, &e}) EXPECT_EQ(*out, zero) << mass;
    }
}

TEST_F(LocalConstruction, FailedInverseKinematicsStillOverwritesTheJoints) {
    start("VelmoKV7", 6);
    VelmoModel<6> model = localModel<6>("VelmoKV7");
    // Row-major, with the translation in entries 3, 7 and 11: 5 m along each axis, about 8.66 m
    // from the base. The rotation is the identity, so the target is a proper pose and fails by
    // distance alone.
    std::array<double, 16> far{1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 5, 0, 0, 0, 1};  // out of reach
    std::array<double, 6> joints;
    // 9.0 is a marker that must be gone after the call, although the call reports failure.
    joints.fill(9.0);
    EXPECT_LT(model.getJointPos(far, 0.0, {}, joints), 0);
    EXPECT_EQ(joints, (std::array<double, 6>{}));
}

}  // namespace
}  // namespace qorvex::testing
