#pragma once
// Conversions between KDL types and the fixed-size arrays the model library
// exchanges with its callers, the vector printer used in diagnostics, and the
// switches that gate those diagnostics.
#include <kdl/frames.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>

#include <array>
#include <ostream>
#include <vector>

// Pose as a row-major homogeneous 4x4 matrix.
void ConvertFrameArray(KDL::Frame& out, const std::array<double, 16>& in);
void ConvertArrayFrame(std::array<double, 16>& out, const KDL::Frame& in);
// 6 x 7 row-major; a 6-column Jacobian leaves a zero seventh column, any
// other column count writes nothing.
void ConvertArrayJacobian(std::array<double, 42>& out, const KDL::Jacobian& in);
// Only 6- and 7-row joint arrays are converted; others are left unchanged.
void ConvertJntArrayArray(KDL::JntArray& out, const std::array<double, 7>& in);
void ConvertArrayJntArray(std::array<double, 7>& out, const KDL::JntArray& in);
std::vector<double> GetStdVectorFromJntArray(const KDL::JntArray& in);

std::ostream& operator<<(std::ostream& os, const std::vector<double>& values);

namespace algo_utils {

extern bool motion_log_switch_error;
extern bool motion_log_switch_infor_warning;
extern const bool default_motion_log_switch_error;
extern const bool default_motion_log_switch_infor_warning;

void MotionLogSwitchOn_Infor_Warning();
void MotionLogSwitchOff_Infor_Warning();
void MotionLogSwitchOn_All();
void MotionLogSwitchOff_All();
void SetMotionLogDefault();

}  // namespace algo_utils
