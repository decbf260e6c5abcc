// A boolean among the numbers of a list the controller reports (joints,
// coordinates, configurations, model parameters, force readings) is no
// number: the reply is refused as one with a text in that place, never read
// as 1 or 0.

#include <functional>
#include <sstream>
#include <string>

#include "model_fixture.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/force_control.h"
#include "tanduSDK/robot_types.h"

namespace qorvex::testing {
namespace {

// What a call handed back: its code and its results, printed.
struct Outcome {
    int code = 0;
    std::string result;
    // Both fields count: two refusals with the same code but different leftover results are
    // different outcomes.
    bool operator==(const Outcome& other) const { return code == other.code && result == other.result; }
    bool operator!=(const Outcome& other) const { return !(*this == other); }
};

// Lets a failed EXPECT_EQ or EXPECT_NE show the code and the results.
std::ostream& operator<<(std::ostream& out, const Outcome& o) { return out << "code " << o.code << ": " << o.result; }

template <class Values>
std::string printed(const Values& values) {
    std::ostringstream out;
    // The stream keeps its default precision of six significant digits, so values that differ only
    // beyond that print alike.
    for (double v : values) out << v << ' ';
    return out.str();
}

// Being no template, this overload is preferred to the one above when the argument is a pose. The
// bars keep a value that moves from one list to the next from giving the same text.
std::string printed(const CartesianPosition& pose) {
    std::ostringstream out;
    out << printed(pose.trans) << "| " << printed(pose.rpy) << "| " << pose.elbow << " | " << printed(pose.external)
        << "|";
    for (int c : pose.confData) out << ' ' << c;
    return out.str();
}

// A controller of a 6-axis collaborative robot and that robot.
class BooleanLists : public RobotClassTest {
protected:
    void SetUp() override {
        RobotClassTest::SetUp();
        // exchange sets the index to 1 and hands back the old value, which TearDown restores for
        // the tests that follow.
        language_ = internal::LangIndex.exchange(1);
        sim_ = startModel("VelmoRobot");
        robot_ = std::make_unique<VelmoRobot>(sim_->address(), "");
    }
    // The robot goes first, while the controller it is connected to still exists.
    void TearDown() override {
        robot_.reset();
        sim_.reset();
        internal::LangIndex = language_;
        RobotClassTest::TearDown();
    }

    using Call = std::function<Outcome(VelmoRobot&)>;
    struct Case {
        const char* what;
        const char* key;
        const char* reply;  // JSON; every '@' is the value under test
        Call call;
    };

    // The call's outcome with every '@' of the reply replaced by `value`.
    Outcome outcome(const Case& c, const std::string& value) {
        // Works on a copy, since the same case is run with several values. The search resumes
        // behind the inserted value: with "1" in quotes (three characters) the first '@' of [@, @]
        // is replaced at 1 and the search goes on from 4, finding the second at 6.
        std::string text = c.reply;
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + value.size())) {
            text.replace(at, 1, value);
        }
        sim_->script(c.key, tandu::sim::Reply::value(parse(text)));
        return c.call(*robot_);
    }

    // Declared before robot_ and therefore destroyed after it, even without the resets in
    // TearDown.
    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<VelmoRobot> robot_;
    int language_ = 0;
};

Outcome ik(VelmoRobot& robot) {
    std::error_code ec;
    // The qualified call picks the model() of the base class, whose calcIk asks the controller; a
    // plain robot.model() would make the local model and read the parameters first.
    const auto q = robot.Robot_T<WorkType::collaborative, 6>::model().calcIk(CartesianPosition({0.4, 0, 0.5}, {}), ec);
    return {ec.value(), printed(q)};
}

Outcome fk(VelmoRobot& robot) {
    std::error_code ec;
    const auto pose = robot.Robot_T<WorkType::collaborative, 6>::model().calcFk({0, 0, 0, 0, 0, 0}, ec);
    return {ec.value(), printed(pose)};
}

Outcome allIk(VelmoRobot& robot) {
    std::error_code ec;
    // The list starts with one configuration of one entry, so the outcome shows whether a refused
    // reply left it alone or changed it.
    std::vector<std::vector<int>> confs{{9}};
    const auto solutions = robot.Robot_T<WorkType::collaborative, 6>::model().calcAllIkSolutions(
        CartesianPosition({0.4, 0, 0.5}, {}), confs, ec);
    std::string result;
    for (const auto& s : solutions) result += printed(s) + "; ";
    // Sizes are enough here: the caller's entry prints as 1, a reported configuration of six
    // numbers as 6.
    for (const auto& c : confs) result += "conf " + std::to_string(c.size()) + "; ";
    return {ec.value(), result};
}

// The local model reads the model parameters when it is made.
Outcome modelParameters(VelmoRobot& robot) {
    try {
        robot.model();
        return {0, "made"};
    } catch (const ExecutionException& e) {
        // There is no error code to compare, so the exception's text alone tells a refusal from
        // "made" and one refusal from another.
        return {0, e.what()};
    }
}

Outcome forceReadings(VelmoRobot& robot) {
    std::error_code ec;
    // Zeroed at the start, so arrays the call does not fill print the same in each run.
    std::array<double, 6> joint{}, external{};
    std::array<double, 3> force{}, torque{};
    ForceControl_T<6> fc = robot.forceControl();
    // Torque is passed before force here but printed after it. Both have the same type, so the
    // compiler would not notice them swapped.
    fc.getEndTorque(FrameType::flange, joint, external, torque, force, ec);
    return {ec.value(), printed(joint) + printed(external) + printed(force) + printed(torque)};
}

// A JSON list of `count` numbers 1, 2, 3, ... with '@' in place `at` (none
// for -1).
std::string list(int count, int at = -1) {
    std::string out = "[";
    // Place i holds i + 1 unless it is the marked one: list(3, 1) gives [1, @, 3]. Places count
    // from 0.
    for (int i = 0; i < count; ++i) out += (i == 0 ? "" : ", ") + (i == at ? std::string("@") : std::to_string(i + 1));
    return out + "]";
}

// At most one index is 0 or more in each use below, so a refusal can be put down to that one list.
std::string modelReply(int rdAt, int wfAt, int nfAt) {
    return "{\"rd\": " + list(21, rdAt) + ", \"wf\": " + list(66, wfAt) + ", \"nf\": " + list(45, nfAt) + "}";
}

std::string fcReading(int jointAt, int externalAt, int forceAt, int torqueAt) {
    return "{\"joint\": " + list(6, jointAt) + ", \"external\": " + list(6, externalAt) +
           ", \"cart\": {\"force\": " + list(3, forceAt) + ", \"torque\": " + list(3, torqueAt) + "}}";
}

TEST_F(BooleanLists, ABooleanInANumberListIsRefusedAsATextIs) {
    // Place 8 of 21, 10 of 66 and 44 of 45; the last is the final entry of its list. The strings
    // are named because the cases keep bare c_str() pointers, which need them alive until the loop
    // ends.
    const std::string rd = modelReply(8, -1, -1), wf = modelReply(-1, 10, -1), nf = modelReply(-1, -1, 44);
    const std::string jointReading = fcReading(1, -1, -1, -1), externalReading = fcReading(-1, 2, -1, -1),
                      forceReading = fcReading(-1, -1, 1, -1), torqueReading = fcReading(-1, -1, -1, 0);
    // The first case reports seven joints to a 6-axis robot: surplus entries are no reason for
    // refusal, so the marked places decide the outcome.
    const Case cases[] = {
        {"joints of an inverse solution", "sys.calc.ik", R"({"data": [@, @, @, 0, 0, 0, 0]})", ik},
        {"one joint of an inverse solution", "sys.calc.ik", R"({"data": [0, 0, @, 0, 0, 0]})", ik},
        {"a position", "sys.calc.fk", R"({"data": {"trans": [@, 0, @], "rot": [0, 0, 0]}})", fk},
        {"an orientation", "sys.calc.fk", R"({"data": {"trans": [1, 0, 1], "rot": [0, @, 0]}})", fk},
        {"a configuration", "sys.calc.fk", R"({"data": {"trans": [1, 0, 1], "rot": [0, 0, 0], "conf": [0, @]}})", fk},
        {"an arm angle", "sys.calc.fk", R"({"data": {"trans": [1, 0, 1], "rot": [0, 0, 0], "elb": @}})", fk},
        {"an external axis", "sys.calc.fk", R"({"data": {"trans": [1, 0, 1], "rot": [0, 0, 0], "external": [0, @]}})",
         fk},
        {"joints of one of all solutions", "utils.calc.all.ik",
         R"({"data": {"result": [{"jnt": [0, 1, @, 0, 0, 0], "conf": [0, 0, 0, 0, 0, 0]}]}})", allIk},
        {"a configuration of one of all solutions", "utils.calc.all.ik",
         R"({"data": {"result": [{"jnt": [0, 1, 0, 0, 0, 0], "conf": [0, @, 0, 0, 0, 0]}]}})", allIk},
        {"a dimension", "eci.robot_model", rd.c_str(), modelParameters},
        {"a parameter with friction", "eci.robot_model", wf.c_str(), modelParameters},
        {"a parameter without friction", "eci.robot_model", nf.c_str(), modelParameters},
        {"a joint torque reading", "eci.fc.end_torque.ref_flange", jointReading.c_str(), forceReadings},
        {"an external torque reading", "eci.fc.end_torque.ref_flange", externalReading.c_str(), forceReadings},
        {"a force reading", "eci.fc.end_torque.ref_flange", forceReading.c_str(), forceReadings},
        {"a torque reading", "eci.fc.end_torque.ref_flange", torqueReading.c_str(), forceReadings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is the yardstick: whatever code, message and leftovers it produces, a boolean
        // in the same place has to produce too.
        const Outcome asText = outcome(c, "\"1\"");
        // The reply is usable with a number in that place: the case reads it.
        EXPECT_NE(outcome(c, "1"), asText);
        EXPECT_EQ(outcome(c, "true"), asText);
        // false is held against the text "0", the number it would turn into, as true is against
        // "1".
        EXPECT_EQ(outcome(c, "false"), outcome(c, "\"0\""));
    }
}

}  // namespace
}  // namespace qorvex::testing
