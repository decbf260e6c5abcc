/*
 * Registers three nested library enums under flat module names, each prefixed with its outer type
 * because Python gets no nested scope for them. export_values() also copies every member into the
 * module.
 */
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/motion_command.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

void bindRecordEnums(py::module_& m) {
    py::enum_<CartesianPosition::Offset::Type>(m, "CartesianPositionOffsetType", "笛卡尔点位偏移类型")
        .value("none", CartesianPosition::Offset::none, "无偏移")
        .value("offs", CartesianPosition::Offset::offs, "相对工件坐标系偏移")
        .value("relTool", CartesianPosition::Offset::relTool, "相对工具坐标系偏移")
        .export_values();

    py::enum_<MoveCFCommand::RotType>(m, "MoveCFCommandRotType", "全圆运动MoveCF的旋转类型")
        .value("constPose", MoveCFCommand::constPose, "不变姿态")
        .value("rotAxis", MoveCFCommand::rotAxis, "动轴旋转")
        .value("fixedAxis", MoveCFCommand::fixedAxis, "定轴旋转")
        .export_values();

    // The bare names info, warning and error land in the module too, so another export of the same
    // name would replace them there.
    py::enum_<LogInfo::Level>(m, "LogInfoLevel", "控制器日志信息等级")
        .value("info", LogInfo::info, "通知")
        .value("warning", LogInfo::warning, "警告")
        .value("error", LogInfo::error, "错误")
        .export_values();
}

}  // namespace pythonBind
