// Array conversions, log switches, arm-family types and the joint model.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <sstream>

#include "modelling/conversions.h"
#include "modelling/joint_model/joint_model.h"
#include "modelling/mechanical_unit.h"
#include "modelling/model_log.h"

namespace {

constexpr double kFoundationPi = 3.141592653589793;

// The array holds a 4x4 matrix row by row: entry (r, c) sits at 4 * r + c. The translation is
// therefore at 3, 7 and 11, and index 9 is row 2, column 1.
TEST(ModelConversions, FrameRoundTripKeepsLayoutAndLastRow) {
    const KDL::Frame frame(KDL::Rotation::RPY(0.3, -0.7, 1.9), KDL::Vector(0.1, -0.2, 0.35));
    std::array<double, 16> arr;
    // Filled with 7 first, so the zeros and the one expected in the last row must have been
    // written by the conversion.
    arr.fill(7.0);
    ConvertArrayFrame(arr, frame);
    EXPECT_DOUBLE_EQ(arr[3], 0.1);
    EXPECT_DOUBLE_EQ(arr[7], -0.2);
    EXPECT_DOUBLE_EQ(arr[11], 0.35);
    EXPECT_DOUBLE_EQ(arr[1], frame.M(0, 1));
    EXPECT_DOUBLE_EQ(arr[9], frame.M(2, 1));
    EXPECT_EQ(arr[12], 0.0);
    EXPECT_EQ(arr[13], 0.0);
    EXPECT_EQ(arr[14], 0.0);
    EXPECT_EQ(arr[15], 1.0);

    arr[12] = 5.0;  // the last row is ignored on the way in
    KDL::Frame back;
    ConvertFrameArray(back, arr);
    // With a tolerance this small the comparison is in effect exact: values are copied and not
    // recomputed.
    EXPECT_TRUE(KDL::Equal(back, frame, 1e-300));
}

TEST(ModelConversions, FrameFromArrayIsNotOrthonormalised) {
    // The diagonal 2, 3, 4 is no rotation. Coming back unchanged shows that a caller has to supply
    // a proper rotation itself.
    std::array<double, 16> arr{2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1};
    KDL::Frame f;
    ConvertFrameArray(f, arr);
    EXPECT_EQ(f.M(0, 0), 2.0);
    EXPECT_EQ(f.M(1, 1), 3.0);
    EXPECT_EQ(f.M(2, 2), 4.0);
}

TEST(ModelConversions, JacobianSixAndSevenColumnsOthersUntouched) {
    // Entries are non-zero and differ within each matrix, so swapped rows and columns would show.
    // In j6, row 2, column 3 holds 10 * 2 + 3 + 1 = 24 and must land at 7 * 2 + 3 = 17.
    KDL::Jacobian j6(6), j7(7), j5(5);
    for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 0; c < 7; ++c) {
            if (c < 6) j6(r, c) = 10.0 * r + c + 1;
            j7(r, c) = 100.0 * r + c + 1;
            if (c < 5) j5(r, c) = 1.0;
        }
    }
    std::array<double, 42> out;
    out.fill(-1.0);
    ConvertArrayJacobian(out, j7);
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned c = 0; c < 7; ++c) EXPECT_EQ(out[7 * r + c], j7(r, c));

    // The row stride stays 7 for a six-column Jacobian, and the seventh column is written as zero.
    // The fill with -1 proves that it is written and not merely left over.
    out.fill(-1.0);
    ConvertArrayJacobian(out, j6);
    for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 0; c < 6; ++c) EXPECT_EQ(out[7 * r + c], j6(r, c));
        EXPECT_EQ(out[7 * r + 6], 0.0);
    }

    // Five columns fit neither supported size, so the whole array keeps its old content.
    out.fill(-1.0);
    ConvertArrayJacobian(out, j5);
    for (double v : out) EXPECT_EQ(v, -1.0);
}

TEST(ModelConversions, JointArraysBySize) {
    const std::array<double, 7> in{1, 2, 3, 4, 5, 6, 7};
    // KDL fills new arrays with zeros, so q5 still being zero afterwards means that a size other
    // than 6 or 7 was left alone.
    KDL::JntArray q7(7), q6(6), q5(5);
    ConvertJntArrayArray(q7, in);
    ConvertJntArrayArray(q6, in);
    ConvertJntArrayArray(q5, in);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(q7(i), in[i]);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(q6(i), in[i]);
    EXPECT_EQ(q6.rows(), 6u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(q5(i), 0.0);

    std::array<double, 7> out;
    // The marker 9 separates the two outcomes: six joints clear the seventh slot to 0, while five
    // joints leave the 9s standing.
    out.fill(9.0);
    ConvertArrayJntArray(out, q6);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i]);
    EXPECT_EQ(out[6], 0.0);
    out.fill(9.0);
    ConvertArrayJntArray(out, q7);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(out[i], in[i]);
    out.fill(9.0);
    ConvertArrayJntArray(out, q5);
    for (double v : out) EXPECT_EQ(v, 9.0);

    EXPECT_EQ(GetStdVectorFromJntArray(q6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(GetStdVectorFromJntArray(KDL::JntArray()).empty());
}

TEST(ModelConversions, VectorPrinter) {
    // An empty vector prints a fixed text instead of brackets. Numbers use the stream's default
    // six significant digits, so a third prints as 0.333333.
    const struct {
        std::vector<double> values;
        const char* text;
    } cases[] = {{{}, "空的对象"}, {{1.5}, "[1.5]"}, {{1, 2.5, 3}, "[1, 2.5, 3]"}, {{1.0 / 3.0}, "[0.333333]"}};
    for (const auto& c : cases) {
        std::ostringstream os;
        os << c.values;
        EXPECT_EQ(os.str(), c.text);
    }
}

// Captures the model logger's records for the duration of a test.
class ModelLogCapture {
public:
    ModelLogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        // Each record becomes level|source file|function|text, which the searches below rely on.
        sink_->set_pattern("%l|%g|%!|%v");
        // Creates the logger on first use.
        (void)Model::detail::ModelLogWanted();
        // get returns null for a name that is not registered, so the call above, which creates the
        // logger, has to come first.
        spdlog::get("model")->sinks().push_back(sink_);
    }
    ~ModelLogCapture() {
        // The logger outlives this object. The sink must leave it before text_ is destroyed, or
        // the next record would be written to a dead stream. Only this sink is removed; others
        // stay attached.
        auto& sinks = spdlog::get("model")->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        algo_utils::SetMotionLogDefault();
    }
    std::string Text() const { return text_.str(); }

private:
    // Declared before sink_, which is constructed on this stream and keeps a reference to it.
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(ModelLogSwitches, TableOfSwitchFunctions) {
    using Fn = void (*)();
    // The rows run in order and build on each other, because the switches are global. Turning info
    // on leaves the error switch as it was: false in the second row, true in the sixth. The last
    // row restores the default for later tests.
    const struct {
        Fn fn;
        bool info, error;
    } rows[] = {
        {algo_utils::MotionLogSwitchOff_All, false, false},
        {algo_utils::MotionLogSwitchOn_Infor_Warning, true, false},
        {algo_utils::MotionLogSwitchOff_Infor_Warning, false, false},
        {algo_utils::MotionLogSwitchOn_All, true, true},
        {algo_utils::MotionLogSwitchOff_Infor_Warning, false, true},
        {algo_utils::MotionLogSwitchOn_Infor_Warning, true, true},
        {algo_utils::SetMotionLogDefault, false, true},
    };
    for (const auto& r : rows) {
        r.fn();
        EXPECT_EQ(algo_utils::motion_log_switch_infor_warning, r.info);
        EXPECT_EQ(algo_utils::motion_log_switch_error, r.error);
    }
    EXPECT_TRUE(algo_utils::default_motion_log_switch_error);
    EXPECT_FALSE(algo_utils::default_motion_log_switch_infor_warning);
}

TEST(ModelLogSwitches, ErrorSwitchGatesRecords) {
    Model::JointKinematicLimits limits;
    limits.max_pos_allowed = 1.0;
    limits.min_pos_allowed = -1.0;
    Model::JointModel joint("robot_joint", limits);

    ModelLogCapture capture;
    // With the switches off the setter still refuses the value and returns false; only the record
    // is missing.
    algo_utils::MotionLogSwitchOff_All();
    EXPECT_FALSE(joint.SetSoftUpperPos(2.0));
    EXPECT_EQ(capture.Text(), "");

    algo_utils::SetMotionLogDefault();
    // 2.5 differs from the 2.0 tried above, so a match can only come from this call.
    EXPECT_FALSE(joint.SetSoftUpperPos(2.5));
    EXPECT_FALSE(joint.SetSoftLowerPos(-1.5));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("error|src/modelling/joint_model/joint_model.cpp|SetSoftUpperPos|SetValue = 2.5, "
                        "max_pos_allowed = 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SetSoftLowerPos|SetValue = -1.5, min_pos_allowed = -1\n"), std::string::npos) << text;
}

TEST(ModelTypes, MechUnitTypeValuesAndDimensions) {
    // These numbers are fixed by the test: inserting or reordering an enumerator must not shift
    // them. They are not consecutive, for example 4 is followed here by 9.
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::Serial6s), 1);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::UR6), 2);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::JQ), 4);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::Velmo7), 9);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::Velmo6), 10);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::VelmoKVNew), 16);
    EXPECT_EQ(static_cast<int>(Model::MechUnitType::VelmoKV), 17);
    const auto unnamed = static_cast<Model::MechUnitType>(18);
    EXPECT_EQ(static_cast<int>(unnamed), 18);

    Model::RobDimensions dims;
    // Only indexes 0 to 20 are written, so the zeros expected at 21 to 23 show that a new object
    // starts out cleared.
    for (std::size_t i = 0; i < 21; ++i) dims[i] = 0.01 * static_cast<double>(i + 1);
    EXPECT_EQ(dims[20], 0.21);
    EXPECT_EQ(dims[21], 0.0);
    EXPECT_EQ(dims[22], 0.0);
    EXPECT_EQ(dims[23], 0.0);
}

Model::MotorEffort TypicalMotor() {
    // Motor-side values. With a ratio of 100 the joint has 300 N m peak, 100 rated and 120 at
    // stall. Continuous torque falls from 1.0 to 0.6 between 2500 and 4000 rpm, peak torque from
    // 3.0 to 1.5 between 3000 and 4000.
    Model::MotorEffort m;
    m.peak_trq = 3.0;
    m.rated_trq = 1.0;
    m.stall_trq = 1.2;
    m.rated_speed = 2500;  // 41 whole revolutions per second
    m.max_speed = 4000;
    m.max_speed_trq = 0.6;
    m.max_speed_peak_trq = 1.5;
    m.peak_trq_knee_speed = 3000;
    m.limit_speed = 4500;
    return m;
}

Model::TransEffort Transmission(double ratio, double max_out) {
    Model::TransEffort t;
    t.gear_ratio = ratio;
    t.max_out_trq = max_out;
    t.max_in_speed = 6000;
    return t;
}

TEST(ModelJointEffort, DerivedValuesWithIntegerSpeedDivisions) {
    Model::MotorEffort m = TypicalMotor();
    // Lowered from 1.5 so that it is not above 1.5 x 0.6 = 0.9, which selects the intersection
    // formula for the maximum speed checked at the end.
    m.max_speed_peak_trq = 0.8;
    const Model::JointEffort e(m, Transmission(100.7, 1000.0));  // ratio truncates to 100
    EXPECT_EQ(e.m_gear_ratio, 100);
    EXPECT_EQ(e.m_direction, 1.0);
    EXPECT_DOUBLE_EQ(e.m_rated_trq, 100.0);
    EXPECT_DOUBLE_EQ(e.m_peak_trq, 300.0);
    EXPECT_DOUBLE_EQ(e.m_stall_trq, 120.0);
    // 2500 rpm counts as 41 rev/s, not 41.67.
    EXPECT_DOUBLE_EQ(e.m_rated_speed, 2.0 * 41.0 * kFoundationPi / 100.0);
    EXPECT_DOUBLE_EQ(e.m_peak_knee_speed, 3000.0 / 60.0 * 2.0 * kFoundationPi / 100.0);
    EXPECT_DOUBLE_EQ(e.m_limit_speed, 4500.0 / 60.0 * 2.0 * kFoundationPi / 100.0);
    EXPECT_DOUBLE_EQ(e.m_trans_max_speed, 6000.0 / 60.0 * 2.0 * kFoundationPi / 100.0);
    // Slopes use the exact speed, 2500 / 60, unlike the rated speed above with its whole 41
    // revolutions. The torque drop is 1.2 - 1.0 = 0.2 at the motor, so 20 N m over 2.618 rad/s,
    // about 7.64.
    EXPECT_DOUBLE_EQ(e.m_cont_slope_low, 0.2 * 100.0 / (2500.0 / 60.0 * 2.0 * kFoundationPi / 100.0));
    EXPECT_DOUBLE_EQ(e.m_cont_slope_high, 0.4 * 100.0 / (1500.0 / 60.0 * 2.0 * kFoundationPi / 100.0));
    EXPECT_DOUBLE_EQ(e.m_peak_slope, 2.2 * 100.0 / (1000.0 / 60.0 * 2.0 * kFoundationPi / 100.0));
    // 1.5 x continuous slope stays below the peak slope and the peak at max
    // speed is not above 1.5 x continuous: the lines' meeting point counts.
    const double r = 1.5 * e.m_cont_slope_high;
    // Solves 300 - peak slope * (s - knee) = 150 - r * (s - rated) for s, where 150 is 1.5 times
    // the rated 100 N m. With slopes of about 210.1 and 38.2 the lines meet near 4.14 rad/s.
    const double expected_max =
        (e.m_peak_knee_speed * e.m_peak_slope + e.m_peak_trq - e.m_rated_speed * r - 150.0) / (e.m_peak_slope - r);
    EXPECT_DOUBLE_EQ(e.m_max_speed, expected_max);
}

TEST(ModelJointEffort, MaxSpeedFallsBackToWholeRevolutions) {
    Model::MotorEffort m = TypicalMotor();
    m.max_speed_peak_trq = 0.95;  // above 1.5 x 0.6
    m.max_speed = 4010;           // 66 whole rev/s
    const Model::JointEffort e(m, Transmission(50.0, 1000.0));
    // 4010 / 60 is 66.83 but counts as 66, giving about 8.29 rad/s instead of 8.40.
    EXPECT_DOUBLE_EQ(e.m_max_speed, 2.0 * 66.0 * kFoundationPi / 50.0);
}

TEST(ModelJointEffort, RatedSpeedExampleAndReversingRatio) {
    Model::MotorEffort m = TypicalMotor();
    m.rated_speed = 3000;
    const Model::JointEffort fwd(m, Transmission(100.0, 1000.0));
    const Model::JointEffort rev(m, Transmission(-100.0, 1000.0));
    // 3000 rpm is exactly 50 revolutions per second, so nothing is truncated; through the ratio of
    // 100 that is half a turn, or 3.1416 rad, per second.
    EXPECT_NEAR(fwd.m_rated_speed, 3.1416, 1e-4);
    // The sign of the ratio survives in m_direction and m_gear_ratio only; the torques, slope and
    // speed compared below use its magnitude.
    EXPECT_EQ(rev.m_direction, -1.0);
    EXPECT_EQ(rev.m_gear_ratio, -100);
    EXPECT_DOUBLE_EQ(rev.m_rated_trq, fwd.m_rated_trq);
    EXPECT_DOUBLE_EQ(rev.m_peak_trq, fwd.m_peak_trq);
    EXPECT_DOUBLE_EQ(rev.m_stall_trq, fwd.m_stall_trq);
    EXPECT_DOUBLE_EQ(rev.m_cont_slope_high, fwd.m_cont_slope_high);
    EXPECT_DOUBLE_EQ(rev.m_rated_speed, fwd.m_rated_speed);
}

TEST(ModelJointEffort, TransmissionCapsPeakTorque) {
    // Peak 300 N m through a 200 N m transmission: cap to max(1.1 x stall, 200).
    const Model::JointEffort capped(TypicalMotor(), Transmission(100.0, 200.0));
    EXPECT_DOUBLE_EQ(capped.m_peak_trq, 200.0);
    const Model::JointEffort uncapped(TypicalMotor(), Transmission(100.0, 1000.0));
    // Peak at max speed (150) is below the new peak: the knee moves out.
    EXPECT_DOUBLE_EQ(capped.m_peak_slope, uncapped.m_peak_slope);
    // The falling line keeps its place and is cut off at 200 N m. Its slope is 150 / 1.0472 =
    // 143.2, so losing 100 N m moves the knee by 0.698 rad/s, from 3.142 to 3.840.
    EXPECT_DOUBLE_EQ(capped.m_peak_knee_speed, uncapped.m_peak_knee_speed + (300.0 - 200.0) / uncapped.m_peak_slope);

    // Stall 120 x 1.1 = 132 above a 100 N m transmission: that wins, and the
    // peak at max speed (150) then exceeds it, so the peak line is flat.
    const Model::JointEffort tight(TypicalMotor(), Transmission(100.0, 100.0));
    EXPECT_DOUBLE_EQ(tight.m_peak_trq, 1.1 * 120.0);
    EXPECT_EQ(tight.m_peak_slope, 0.0);
    EXPECT_DOUBLE_EQ(tight.m_peak_knee_speed, uncapped.m_peak_knee_speed);
}

TEST(ModelJointModel, TorqueTests) {
    const Model::JointEffort e(TypicalMotor(), Transmission(100.0, 1000.0));
    const Model::JointModel joint("j", e, Model::JointStiff{1.0, 2.0}, Model::JointKinematicLimits{});
    EXPECT_TRUE(joint.m_has_effort);
    EXPECT_EQ(joint.m_stiff.value_2, 2.0);
    // Standstill: continuous limit is the stall torque 120, peak 300.
    EXPECT_TRUE(joint.IsTrqWithinLimitsCont(0.0, -119.0, 0.5));
    // The last argument is added to the torque's magnitude: 119.6 + 0.5 = 120.1 exceeds 120, while
    // -119 above gives 119.5 and passes.
    EXPECT_FALSE(joint.IsTrqWithinLimitsCont(0.0, 119.6, 0.5));
    EXPECT_TRUE(joint.IsTrqWithinLimitsInt(0.0, 299.0, 0.0));
    // A torque equal to the limit is already refused.
    EXPECT_FALSE(joint.IsTrqWithinLimitsInt(0.0, 300.0, 0.0));
    // Above rated speed the continuous line falls with the high slope.
    const double s = e.m_rated_speed + 0.5;
    // 100 - 25.46 * 0.5 is about 87.27 N m; the checks sit 1e-6 either side of that line.
    const double cont = e.m_rated_trq - e.m_cont_slope_high * 0.5;
    EXPECT_TRUE(joint.IsTrqWithinLimitsCont(s, cont - 1e-6, 0.0));
    EXPECT_FALSE(joint.IsTrqWithinLimitsCont(s, cont + 1e-6, 0.0));
    // Negative speed is below rated speed: the low slope raises the limit.
    EXPECT_TRUE(joint.IsTrqWithinLimitsCont(-1.0, 120.0 + e.m_cont_slope_low - 1e-6, 0.0));
    const double ps = e.m_peak_knee_speed + 0.2;
    // Past the knee the limit is 300 - 0.2 * 143.2, about 271.4 N m.
    const double peak = e.m_peak_trq - 0.2 * e.m_peak_slope;
    EXPECT_TRUE(joint.IsTrqWithinLimitsInt(ps, peak - 1e-6, 0.0));
    EXPECT_FALSE(joint.IsTrqWithinLimitsInt(ps, peak + 1e-6, 0.0));
}

TEST(ModelJointModel, LimitsOnlyModelHasZeroEffort) {
    Model::JointKinematicLimits limits{-3.0, 3.0, -2.0, 2.0, 1.5, 4.0, 80.0};
    Model::JointModel joint("robot_joint", limits);
    EXPECT_FALSE(joint.m_has_effort);
    EXPECT_EQ(joint.m_effort.m_gear_ratio, 0);
    EXPECT_EQ(joint.m_effort.m_peak_trq, 0.0);
    EXPECT_EQ(joint.m_effort.m_motor.rated_speed, 0);
    EXPECT_EQ(joint.m_effort.m_direction, 0.0);
    EXPECT_EQ(joint.m_stiff.value_1, 0.0);
    // All effort values are zero, so the limit is 0, and a torque has to be strictly below it.
    // Even zero torque at standstill is refused.
    EXPECT_FALSE(joint.IsTrqWithinLimitsCont(0.0, 0.0, 0.0));
    EXPECT_FALSE(joint.IsTrqWithinLimitsInt(1.0, 0.0, 0.0));

    algo_utils::MotionLogSwitchOff_All();
    EXPECT_TRUE(joint.SetSoftUpperPos(3.0));
    EXPECT_EQ(joint.m_limits.soft_upper_pos, 3.0);
    // nextafter gives the smallest double above 3, so the allowed bound itself is accepted and the
    // very next value is not. A refused call leaves the earlier soft limit in place.
    EXPECT_FALSE(joint.SetSoftUpperPos(std::nextafter(3.0, 4.0)));
    EXPECT_EQ(joint.m_limits.soft_upper_pos, 3.0);
    EXPECT_TRUE(joint.SetSoftLowerPos(-3.0));
    EXPECT_FALSE(joint.SetSoftLowerPos(-3.1));
    EXPECT_EQ(joint.m_limits.soft_lower_pos, -3.0);
    // The switches are global, so they must be put back for the tests that follow.
    algo_utils::SetMotionLogDefault();
}

}  // namespace
