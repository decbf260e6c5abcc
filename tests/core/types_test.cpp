/*
 * Pins down the value types that the SDK headers hand to an application: what each constructor
 * fills, which defaults the other members keep and how copies behave. The pose tests run one body
 * for both Frame and CartesianPosition and compare the results with shared zero and matrix
 * constants. The later tests build command, schedule and record objects and read their public
 * members back, without a connection to a robot. The message language is process-wide, so the test
 * that changes it does so through a scope object that restores it.
 */
#include <gtest/gtest.h>

#include <tanduSDK/base.h>
#include <tanduSDK/data_types.h>
#include <tanduSDK/error_code.h>
#include <tanduSDK/exception.h>
#include <tanduSDK/motion_command.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {
namespace {

/// Sets the message language for one test and restores it afterwards.
class TypesLanguageScope {
public:
    // The old index is loaded in the initialiser list, before the body overwrites it.
    explicit TypesLanguageScope(int lang) : saved_(internal::LangIndex.load()) { internal::LangIndex = lang; }
    // Also runs when an assertion returns early or an exception leaves the scope, so no later test
    // inherits the language.
    ~TypesLanguageScope() { internal::LangIndex = saved_; }

private:
    int saved_;
};

// Written row by row: no rotation, with the offsets 0.5, 0.25 and 0.125 at the ends of the first
// three rows. As the offsets differ, a swap of rows or a transposed matrix would show.
constexpr std::array<double, 16> kMatrix{1, 0, 0, 0.5, 0, 1, 0, 0.25, 0, 0, 1, 0.125, 0, 0, 0, 1};
constexpr std::array<double, 16> kZeroMatrix{};
constexpr std::array<double, 3> kZero3{};

// Expects 1, 2, 3 in trans and 0.1, 0.2, 0.3 in rpy. The matrix must stay all zero, as it is not
// computed from the six values.
template <class T>
void expectSixValueForm(const T& frame) {
    EXPECT_EQ(frame.trans, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(frame.rpy, (std::array<double, 3>{0.1, 0.2, 0.3}));
    EXPECT_EQ(frame.pos, kZeroMatrix);
}

// The reverse case: trans and rpy stay zero and are not derived from the matrix, although it holds
// an offset.
template <class T>
void expectMatrixForm(const T& frame) {
    EXPECT_EQ(frame.pos, kMatrix);
    EXPECT_EQ(frame.trans, kZero3);
    EXPECT_EQ(frame.rpy, kZero3);
}

// Frame and CartesianPosition share their constructors; each form must fill
// only its own members.
template <class T>
class PoseConstructors : public ::testing::Test {};
using PoseTypes = ::testing::Types<Frame, CartesianPosition>;
TYPED_TEST_SUITE(PoseConstructors, PoseTypes);

TYPED_TEST(PoseConstructors, EachFormFillsOnlyItself) {
    // Bare numbers in braces go to the initializer_list constructor, where their count, 6 or 16,
    // decides which form is filled. The arrays in parentheses reach the same two forms through
    // constructors of their own.
    expectSixValueForm(TypeParam{1, 2, 3, 0.1, 0.2, 0.3});
    expectSixValueForm(TypeParam(std::array<double, 6>{1, 2, 3, 0.1, 0.2, 0.3}));
    expectSixValueForm(TypeParam(std::array<double, 3>{1, 2, 3}, std::array<double, 3>{0.1, 0.2, 0.3}));
    expectMatrixForm(TypeParam(kMatrix));
    expectMatrixForm(TypeParam{1, 0, 0, 0.5, 0, 1, 0, 0.25, 0, 0, 1, 0.125, 0, 0, 0, 1});
}

TYPED_TEST(PoseConstructors, ListOfWrongLengthThrowsWithTextOfCurrentLanguage) {
    struct Case {
        int lang;
        std::string text;
    };
    // Languages 1 and 2 share the English text, while 0 has a text of its own.
    const Case cases[] = {
        {1, "Invalid number of elements, should be 6 or 16"},
        {2, "Invalid number of elements, should be 6 or 16"},
        {0, "位姿初始化接收6或16个参数"},
    };
    // The lengths are 0, 5, 7, 15 and 17: the empty list and the neighbours of the two valid
    // counts, 6 and 16. An initializer_list does not own its elements, but the arrays behind these
    // live as long as the static array.
    static const std::initializer_list<double> lists[] = {
        {},
        {1, 2, 3, 4, 5},
        {1, 2, 3, 4, 5, 6, 7},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        TypesLanguageScope scope(c.lang);
        // Built after the language is set, so whatever what() adds around the text is the same on
        // both sides of the comparison.
        const std::string expected = ArgumentException(c.text).what();
        for (const auto& values : lists) {
            SCOPED_TRACE(testing::Message() << "language " << c.lang << ", " << values.size() << " values");
            // An exception of another type is not caught here and fails the test too.
            try {
                TypeParam pose(values);
                ADD_FAILURE() << "no exception";
            } catch (const ArgumentException& e) {
                EXPECT_EQ(std::string(e.what()), expected);
                // Guards against both strings being equal but lacking the text of this case.
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos);
            }
        }
    }
}

// isFinished returns the stored number, not a flag: 0 at first and 170 after setFinished, so a
// caller must not compare it with 1. Copies carry the marker along.
TEST(Finishable, SetFinishedStoresMarkerAndCopiesKeepIt) {
    CartesianPosition cart;
    JointPosition joints(6);
    Torque torque(6);
    EXPECT_EQ(cart.isFinished(), 0);
    EXPECT_EQ(joints.isFinished(), 0);
    EXPECT_EQ(torque.isFinished(), 0);

    cart.setFinished();
    joints.setFinished();
    torque.setFinished();
    EXPECT_EQ(cart.isFinished(), 170);
    EXPECT_EQ(CartesianPosition(cart).isFinished(), 170);
    EXPECT_EQ(JointPosition(joints).isFinished(), 170);
    EXPECT_EQ(Torque(torque).isFinished(), 170);
}

TEST(DefaultValues, AreAllZeroAndEmpty) {
    const CartesianPosition cart;
    EXPECT_FALSE(cart.hasElbow);
    EXPECT_EQ(cart.elbow, 0.0);
    EXPECT_TRUE(cart.confData.empty());
    EXPECT_TRUE(cart.external.empty());
    EXPECT_EQ(cart.trans, kZero3);
    EXPECT_EQ(cart.rpy, kZero3);
    EXPECT_EQ(cart.pos, kZeroMatrix);

    const Toolset toolset;
    EXPECT_EQ(toolset.load.mass, 0.0);
    EXPECT_EQ(toolset.load.cog, kZero3);
    EXPECT_EQ(toolset.load.inertia, kZero3);
    for (const Frame* f : {&toolset.end, &toolset.ref}) {
        EXPECT_EQ(f->trans, kZero3);
        EXPECT_EQ(f->rpy, kZero3);
        EXPECT_EQ(f->pos, kZeroMatrix);  // a zero matrix, not the identity
    }

    const CartesianPosition::Offset offset;
    EXPECT_EQ(offset.type, CartesianPosition::Offset::none);
    EXPECT_EQ(offset.frame.pos, kZeroMatrix);

    // The empty braces also zero plain members that have no initialiser of their own, which would
    // otherwise hold indeterminate values.
    const Info info{};
    EXPECT_TRUE(info.id.empty() && info.mac.empty() && info.version.empty() && info.type.empty());
    EXPECT_EQ(info.joint_num, 0);
    const FrameCalibrationResult calibration{};
    EXPECT_EQ(calibration.frame.trans, kZero3);
    EXPECT_EQ(calibration.errors, kZero3);
    const KeyPadState keys{};
    EXPECT_FALSE(keys.key1_state || keys.key4_state || keys.key7_state);
}

TEST(JointValues, CountConstructorAndVectorForms) {
    // Parentheses pass a count, giving seven zeros; braces, as in listed below, pass the joint
    // values themselves.
    const JointPosition seven(7);
    EXPECT_EQ(seven.joints, std::vector<double>(7, 0.0));
    EXPECT_TRUE(seven.external.empty());
    // The second argument is the value given to each of the six entries.
    const Torque torques(6, 1.5);
    EXPECT_EQ(torques.tau, std::vector<double>(6, 1.5));
    // A count of zero is accepted and gives an empty list.
    EXPECT_TRUE(JointPosition(std::size_t{0}).joints.empty());

    const JointPosition listed{0.1, 0.2};
    EXPECT_EQ(listed.joints, (std::vector<double>{0.1, 0.2}));
    const Torque moved(std::vector<double>{1, 2, 3});
    EXPECT_EQ(moved.tau, (std::vector<double>{1, 2, 3}));
}

TEST(MotionCommands, ConstructorDefaults) {
    // Sets the optional members as well, so the checks below can tell a full copy of the target
    // from one that carries just the coordinates.
    CartesianPosition target{0.4, 0.1, 0.5, 3.14, 0, 0};
    target.hasElbow = true;
    target.elbow = 0.3;
    target.confData = {0, 1, 0, 1, 0, 1, 0, 1};
    target.setFinished();

    // With nothing but a target, speed, zone and rotSpeed hold -1 and no offset applies.
    const MoveLCommand line(target);
    EXPECT_EQ(line.speed, -1);
    EXPECT_EQ(line.zone, -1);
    EXPECT_EQ(line.offset.type, CartesianPosition::Offset::none);
    EXPECT_EQ(line.rotSpeed, -1.0);
    EXPECT_TRUE(line.customInfo.empty());
    // The whole target travels with the command.
    EXPECT_TRUE(line.target.hasElbow);
    EXPECT_EQ(line.target.confData, target.confData);
    EXPECT_EQ(line.target.isFinished(), 170);

    const MoveJCommand joint(target, 500, 10);
    EXPECT_EQ(joint.speed, 500);
    EXPECT_EQ(joint.zone, 10);
    EXPECT_EQ(joint.jointSpeed, -1.0);

    const MoveAbsJCommand absJ(JointPosition{0, 0, 0, 0, 0, 0}, 100);
    EXPECT_EQ(absJ.speed, 100);
    EXPECT_EQ(absJ.zone, -1);
    EXPECT_EQ(absJ.jointSpeed, -1.0);

    // Unlike the other moves here, the spiral has a zone of 0, not -1, when none is given.
    const MoveSPCommand spiral(target, 0.01, 0.001, 6.28, true, 200);
    EXPECT_EQ(spiral.speed, 200);
    EXPECT_EQ(spiral.zone, 0);
    EXPECT_EQ(spiral.rotSpeed, -1.0);
    EXPECT_EQ(spiral.targetOffset.type, CartesianPosition::Offset::none);

    // The duration is kept in nanoseconds: 2 ms are 2 times 1000000, so 2000000. The cast in the
    // second check ties that count to its unit, as the same bare number in another unit would come
    // out different.
    const MoveWaitCommand wait(std::chrono::milliseconds(2));
    EXPECT_EQ(wait.duration_.count(), 2000000);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(wait.duration_).count(), 2000000);
    EXPECT_EQ(wait.speed, -1);
    EXPECT_EQ(wait.zone, -1);

    const MoveCFCommand circle(target, target, 3.14, 50, 5);
    EXPECT_EQ(circle.rotType, MoveCFCommand::constPose);
    EXPECT_EQ(circle.angle, 3.14);
    EXPECT_EQ(circle.auxOffset.type, CartesianPosition::Offset::none);
    // Without an angle the command holds 0.0, which a reader of the member cannot tell from a zero
    // that was passed.
    const MoveCFCommand noAngle(target, target);
    EXPECT_EQ(noAngle.angle, 0.0);
    EXPECT_EQ(noAngle.speed, -1);

    const PulseLCommand pulse(target, "DO0_0", 10.0, 0.01, 100, 5);
    EXPECT_EQ(pulse.signalName, "DO0_0");
    EXPECT_EQ(pulse.rotSpeed, -1.0);
    EXPECT_EQ(pulse.speed, 100);
    EXPECT_EQ(pulse.zone, 5);
}

TEST(MotionCommands, CopiesAreIndependentAndDestructionIsPolymorphic) {
    MoveCCommand arc(CartesianPosition{1, 2, 3, 0, 0, 0}, CartesianPosition{4, 5, 6, 0, 0, 0}, 10, 1);
    arc.targetOffset = CartesianPosition::Offset(CartesianPosition::Offset::offs, Frame{0, 0, 0.1, 0, 0, 0});
    arc.rotSpeed = 0.5;
    arc.customInfo = "arc";
    // Copied before the source changes. The second constructor argument is aux, so the copy must
    // keep its 4 when the source's first coordinate becomes 9.
    MoveCCommand copy = arc;
    arc.customInfo = "changed";
    arc.aux.trans[0] = 9;
    EXPECT_EQ(copy.customInfo, "arc");
    EXPECT_EQ(copy.aux.trans[0], 4);
    EXPECT_EQ(copy.targetOffset.type, CartesianPosition::Offset::offs);
    EXPECT_EQ(copy.targetOffset.frame.trans[2], 0.1);
    EXPECT_EQ(copy.rotSpeed, 0.5);

    // Under the sanitizers a missing virtual destructor shows up as a leak.
    CartesianPosition target;
    // The 100 values and the 100-character signal name need heap memory. If deletion through
    // NrtCommand skipped the derived parts, that memory would be left behind.
    target.external = std::vector<double>(100, 1.0);
    std::unique_ptr<NrtCommand> pulse = std::make_unique<PulseLCommand>(target, std::string(100, 'x'), 10.0, 0.01);
    pulse.reset();
}

TEST(SchedSetting, DefaultStationsAndClampedLookUp) {
    SchedSetting setting;
    for (int k = 1; k <= 8; ++k) {
        // Stations count from 1 and the array from 0, so station k sits at index k - 1.
        const SchedEntry& e = setting.schedEntrys[static_cast<std::size_t>(k - 1)];
        SCOPED_TRACE(k);
        EXPECT_EQ(e.id, k);
        EXPECT_FALSE(e.enable);
        EXPECT_TRUE(e.name.empty());
        EXPECT_EQ(e.count, 1);
        EXPECT_EQ(e.register_binding.type, "DI");
        EXPECT_EQ(e.register_cancel.type, "DI");
        EXPECT_EQ(e.register_status.type, "DO");
        EXPECT_TRUE(e.register_binding.name.empty() && e.register_cancel.name.empty() &&
                    e.register_status.name.empty());
    }

    // Numbers outside 1 to 8 go to the nearest end and raise no error: 0 and -5 give station 1, 9
    // and 100 give station 8.
    const struct {
        int station;
        int expectedId;
    } cases[] = {{1, 1}, {5, 5}, {8, 8}, {0, 1}, {-5, 1}, {9, 8}, {100, 8}};
    const SchedSetting& constSetting = setting;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.station);
        EXPECT_EQ(setting.get(c.station).id, c.expectedId);
        // Equal addresses show that the const and the non-const look-up both return the stored
        // entry and not a copy.
        EXPECT_EQ(&constSetting.get(c.station), &setting.get(c.station));
    }
    // Writing through the returned reference changes the setting itself; station 3 is index 2.
    setting.get(3).name = "weld";
    EXPECT_EQ(setting.schedEntrys[2].name, "weld");
}

TEST(Records, ConstructorsLeaveUnnamedFieldsEmpty) {
    // The constructor takes no alias, so that field must stay empty while the other arguments
    // arrive in their members.
    const WorkToolInfo tool("gripper", true, Frame{0, 0, 0.1, 0, 0, 0}, Load(1.5, {0, 0, 0.05}, {0.01, 0.01, 0.01}));
    EXPECT_EQ(tool.name, "gripper");
    EXPECT_TRUE(tool.alias.empty());
    EXPECT_TRUE(tool.robotHeld);
    EXPECT_EQ(tool.pos.trans[2], 0.1);
    EXPECT_EQ(tool.load.mass, 1.5);
    EXPECT_TRUE(QLProjectInfo("demo").taskList.empty());
    const LogInfo log(42, "2024-01-01 00:00:00", "text", "fix");
    EXPECT_EQ(log.id, 42);
    EXPECT_EQ(log.repair, "fix");
}

}  // namespace
}  // namespace qorvex
