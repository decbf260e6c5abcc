// End-torque readings for every axis count, and the answers that cannot be
// read.

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

#include "force_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Outputs filled with a marker, so that untouched ones can be told apart.
template <unsigned short N>
struct Readings {
    // Untouched outputs are found by exact comparison with this marker, so no value used in a test
    // may equal it.
    static constexpr double kUntouched = -999.0;
    std::array<double, N> joint;
    std::array<double, N> external;
    std::array<double, 3> torque;
    std::array<double, 3> force;
    Readings() {
        joint.fill(kUntouched);
        external.fill(kUntouched);
        torque.fill(kUntouched);
        force.fill(kUntouched);
    }
    // True only if every element still holds the marker, so its negation means that at least one
    // element was written, not that the whole array was. Size is deduced separately because the
    // arrays hold either N or 3 values.
    template <std::size_t Size>
    static bool untouched(const std::array<double, Size>& values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return v == kUntouched; });
    }
};

// Param is a pair of types: the robot class, and a constant type whose value is that robot's axis
// count.
template <class Param>
class EndTorqueTest : public ForceControlTest<typename Param::first_type, Param::second_type::value> {};

// ::testing::Types accepts only types, so the axis count is wrapped in one.
template <unsigned short N>
using Axes = std::integral_constant<unsigned short, N>;
using RobotClasses = ::testing::Types<std::pair<VelmoKv5Robot, Axes<5>>, std::pair<VelmoRobot, Axes<6>>,
                                      std::pair<VelmoHnProRobot, Axes<7>>>;
TYPED_TEST_SUITE(EndTorqueTest, RobotClasses);

// Checks both directions for each frame: the request that went out, and the outputs against what
// the simulated controller holds for that reference.
TYPED_TEST(EndTorqueTest, ReadsEachReferenceFrame) {
    constexpr unsigned short N = TypeParam::second_type::value;
    struct Case {
        FrameType frame;
        const char* key;
        const char* reference;
    };
    const Case cases[] = {
        {FrameType::world, "eci.fc.end_torque.ref_world", "ref_world"},
        {FrameType::flange, "eci.fc.end_torque.ref_flange", "ref_flange"},
        {FrameType::tool, "eci.fc.end_torque.ref_tcp", "ref_tcp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Readings<N> r;
        this->fc_->getEndTorque(c.frame, r.joint, r.external, r.torque, r.force, this->ec_);
        // ASSERT leaves the whole test here, since after a failed read the comparisons below would
        // only see markers.
        ASSERT_EQ(this->ec_.value(), 0) << this->ec_.message();
        const tandu::sim::Request sent = this->lastRequest();
        EXPECT_EQ(sent.verb, "g");
        EXPECT_EQ(sent.key, c.key);
        EXPECT_TRUE(sent.payload.isNull());
        const auto expected = this->controller().values().endTorque.at(c.reference);
        // Comparing as vectors also checks the length, so the simulator must hold exactly N joint
        // values.
        EXPECT_EQ(std::vector<double>(r.joint.begin(), r.joint.end()), expected.joint);
        EXPECT_EQ(std::vector<double>(r.external.begin(), r.external.end()), expected.external);
        EXPECT_EQ(r.force, expected.force);
        EXPECT_EQ(r.torque, expected.torque);
    }
}

TYPED_TEST(EndTorqueTest, OtherFramesAreRefusedWithoutARequest) {
    constexpr unsigned short N = TypeParam::second_type::value;
    for (FrameType frame : {FrameType::base, FrameType::wobj, FrameType::path, FrameType::rail}) {
        Readings<N> r;
        // Counted anew for each frame, so that an equal count afterwards shows this one call was
        // refused before anything was sent.
        const std::size_t before = this->sim_->requestCount();
        this->fc_->getEndTorque(frame, r.joint, r.external, r.torque, r.force, this->ec_);
        EXPECT_EQ(this->ec_.value(), 259);
        EXPECT_EQ(this->sim_->requestCount(), before);
        EXPECT_TRUE(Readings<N>::untouched(r.joint) && Readings<N>::untouched(r.force));
    }
}

using SevenAxisEndTorqueTest = ForceControlTest<VelmoHnProRobot, 7>;

// Consecutive values make positions recognisable: numbers(3, 21) gives 21, 22, 23.
Json::Value numbers(std::size_t count, double first) {
    Json::Value out(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) out.append(first + static_cast<double>(i));
    return out;
}

// A reading of `joints` and `externals` values with the Cartesian part.
Json::Value reading(std::size_t joints, std::size_t externals) {
    // The blocks start at 1, 11, 21 and 31, so with up to ten values in each no number occurs
    // twice and swapped outputs would show up.
    Json::Value out(Json::objectValue);
    out["joint"] = numbers(joints, 1);
    out["external"] = numbers(externals, 11);
    out["cart"]["force"] = numbers(3, 21);
    out["cart"]["torque"] = numbers(3, 31);
    return out;
}

// The expected masks fix the order in which outputs are filled: joint, external, force, torque.
// The first bad part ends the read with an error, and the parts before it stay written.
TEST_F(SevenAxisEndTorqueTest, AnswersOfTheWrongShape) {
    Json::Value longer = reading(8, 9);
    longer["cart"]["force"] = numbers(4, 21);
    Json::Value noTorque = reading(7, 7);
    noTorque["cart"].removeMember("torque");
    Json::Value textTorque = reading(7, 7);
    textTorque["cart"]["torque"] = "none";
    Json::Value textElement = reading(7, 7);
    // The three numbers before the text must not reach the caller either: external is expected
    // wholly untouched, so an array is stored only once all its elements have converted.
    textElement["external"][3] = "x";
    // One bit for each output array; joint | external | force is 7, a reading that failed at the
    // torque.
    enum Written { none = 0, joint = 1, external = 2, force = 4, torque = 8, all = 15 };
    struct Case {
        const char* what;
        Reply reply;
        int expected;
        int written;
    };
    // Code 0 alone does not prove that the outputs were filled, as the second case shows. Text in
    // place of an array gives 261, but text inside one gives -260. The Int64 cast is needed
    // because 1 << 40 would overflow an int.
    const Case cases[] = {
        {"longer arrays: their first values", Reply::value(longer), 0, all},
        {"code 0: success, nothing read", Reply::withCode(0), 0, none},
        {"a code", Reply::withCode(-3), -3, none},
        {"a code beyond 32 bits", Reply::value(Json::Value(Json::Int64(1) << 40)), -260, none},
        {"6 joint values on 7 axes", Reply::value(reading(6, 7)), 261, none},
        {"6 external values", Reply::value(reading(7, 6)), 261, joint},
        {"no torque", Reply::value(noTorque), 261, joint | external | force},
        {"torque as text", Reply::value(textTorque), 261, joint | external | force},
        {"an element that is no number", Reply::value(textElement), -260, joint},
        {"null", Reply::value(Json::Value()), 261, none},
        {"text", Reply::value(Json::Value("busy")), 261, none},
        {"an error object", Reply::error(-5), 261, none},
        {"answer without the key", Reply::missingKey(), 257, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->script("eci.fc.end_torque.ref_flange", c.reply);
        // Made afresh for each case, or the values of the first, complete reading would make later
        // outputs look written.
        Readings<7> r;
        fc_->getEndTorque(FrameType::flange, r.joint, r.external, r.torque, r.force, ec_);
        EXPECT_EQ(ec_.value(), c.expected) << ec_.message();
        // Comparing for equality catches an unexpected write as well as a missing one.
        EXPECT_EQ(!Readings<7>::untouched(r.joint), (c.written & joint) != 0);
        EXPECT_EQ(!Readings<7>::untouched(r.external), (c.written & external) != 0);
        EXPECT_EQ(!Readings<7>::untouched(r.force), (c.written & force) != 0);
        EXPECT_EQ(!Readings<7>::untouched(r.torque), (c.written & torque) != 0);
        if (c.written == all) {
            EXPECT_EQ(r.joint, (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(r.external, (std::array<double, 7>{11, 12, 13, 14, 15, 16, 17}));
            EXPECT_EQ(r.force, (std::array<double, 3>{21, 22, 23}));
            EXPECT_EQ(r.torque, (std::array<double, 3>{31, 32, 33}));
        }
    }
}

TYPED_TEST(EndTorqueTest, JointCommandsCarryOneValuePerAxis) {
    constexpr unsigned short N = TypeParam::second_type::value;
    std::array<double, N> values{};
    // Five axes get 0.5, 1.5, 2.5, 3.5, 4.5: all different, so a wrong order fails, and exact in
    // binary, so == is reliable.
    for (unsigned short i = 0; i < N; ++i) values[i] = 0.5 + i;
    Json::Value expected(Json::arrayValue);
    for (double v : values) expected.append(v);
    struct Case {
        // std::function gives the differing lambdas below one type, so that they fit in one table.
        // They capture values by reference, which therefore has to outlive the loop.
        std::function<void(ForceControl_T<N>&, std::error_code&)> action;
        const char* cmd;
    };
    const Case cases[] = {
        {[&](auto& f, auto& ec) { f.setJointStiffness(values, ec); }, "joint_stiff"},
        {[&](auto& f, auto& ec) { f.setJointDesiredTorque(values, ec); }, "joint_trq"},
        {[&](auto& f, auto& ec) { f.setJointMaxVel(values, ec); }, "joint_vel_max"},
        {[&](auto& f, auto& ec) { f.setJointMaxMomentum(values, ec); }, "joint_momentum_max"},
        {[&](auto& f, auto& ec) { f.setJointMaxEnergy(values, ec); }, "joint_energy_max"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        c.action(*this->fc_, this->ec_);
        EXPECT_EQ(this->ec_.value(), 0);
        const Json::Value sent = this->lastRequest().payload;
        // sent is const, so looking up an absent member yields null and fails the comparison
        // instead of adding the member.
        EXPECT_EQ(sent["cmd"], c.cmd);
        EXPECT_EQ(sent["param"]["values"], expected);
    }
}

}  // namespace
}  // namespace qorvex::testing
