/*
 * Moves poses, Jacobians and joint vectors between KDL objects and flat arrays, prints vectors,
 * and keeps two global flags for diagnostics. The array converters write into the caller's object
 * and report no status, so after a rejected size the caller still holds its old values. The flag
 * functions only set the flags; nothing here reads them.
 */
#include "modelling/conversions.h"

namespace algo_utils {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const is otherwise local to its file.
const bool default_motion_log_switch_error = true;
const bool default_motion_log_switch_infor_warning = false;
bool motion_log_switch_error = default_motion_log_switch_error;
bool motion_log_switch_infor_warning = default_motion_log_switch_infor_warning;

void MotionLogSwitchOn_Infor_Warning() { motion_log_switch_infor_warning = true; }
void MotionLogSwitchOff_Infor_Warning() { motion_log_switch_infor_warning = false; }
void MotionLogSwitchOn_All() {
    motion_log_switch_infor_warning = true;
    motion_log_switch_error = true;
}
void MotionLogSwitchOff_All() {
    motion_log_switch_infor_warning = false;
    motion_log_switch_error = false;
}
void SetMotionLogDefault() {
    motion_log_switch_infor_warning = default_motion_log_switch_infor_warning;
    motion_log_switch_error = default_motion_log_switch_error;
}

}  // namespace algo_utils

void ConvertFrameArray(KDL::Frame& out, const std::array<double, 16>& in) {
    // Taken as given: the caller's rotation is not re-orthonormalised.
    out.M = KDL::Rotation(in[0], in[1], in[2], in[4], in[5], in[6], in[8], in[9], in[10]);
    // The position is the fourth entry of the first three rows; the bottom row, in[12] to in[15],
    // is ignored.
    out.p = KDL::Vector(in[3], in[7], in[11]);
}

void ConvertArrayFrame(std::array<double, 16>& out, const KDL::Frame& in) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[4 * r + c] = in.M(r, c);
        out[4 * r + 3] = in.p(r);
    }
    out[12] = 0.0;
    out[13] = 0.0;
    out[14] = 0.0;
    out[15] = 1.0;
}

void ConvertArrayJacobian(std::array<double, 42>& out, const KDL::Jacobian& in) {
    const unsigned int cols = in.columns();
    if (cols != 6 && cols != 7) return;
    for (unsigned int r = 0; r < 6; ++r) {
        // The stride stays 7 for a six-column input, so row 2, column 3 lands at 17 in both cases.
        for (unsigned int c = 0; c < 7; ++c) out[7 * r + c] = c < cols ? in(r, c) : 0.0;
    }
}

void ConvertJntArrayArray(KDL::JntArray& out, const std::array<double, 7>& in) {
    // The output's size selects the joint count, since the input is always seven long.
    const unsigned int rows = out.rows();
    if (rows != 6 && rows != 7) return;
    for (unsigned int i = 0; i < rows; ++i) out(i) = in[i];
}

void ConvertArrayJntArray(std::array<double, 7>& out, const KDL::JntArray& in) {
    const unsigned int rows = in.rows();
    if (rows != 6 && rows != 7) return;
    for (unsigned int i = 0; i < 7; ++i) out[i] = i < rows ? in(i) : 0.0;
}

std::vector<double> GetStdVectorFromJntArray(const KDL::JntArray& in) {
    std::vector<double> out(in.rows());
    for (unsigned int i = 0; i < in.rows(); ++i) out[i] = in(i);
    return out;
}

std::ostream& operator<<(std::ostream& os, const std::vector<double>& values) {
    // Returning here keeps back() below from being called on an empty vector, which is undefined.
    if (values.empty()) return os << "空的对象";
    os << '[';
    for (std::size_t i = 0; i + 1 < values.size(); ++i) os << values[i] << ", ";
    return os << values.back() << ']';
}
