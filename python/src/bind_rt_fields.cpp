/*
 * Gives Python named constants for the real-time state fields, in the form of a submodule holding
 * strings. Scripts can pass them in the `fields` list of startReceiveRobotState.
 */
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

namespace pythonBind {

void bindRtSupportedFields(py::module_& m) {
    py::module_ fields =
        m.def_submodule("RtSupportedFields",
                        "机器人实时数据支持的字段\n"
                        "\n"
                        "jointPos_m: 关节角度[rad] - ArrayXD\n"
                        "tcpPose_m: 末端相对于基坐标系的位姿, 行优先齐次变换矩阵 - Array16D\n"
                        "tcpPoseAbc_m: 末端相对于基坐标系的位姿[X, Y, Z, Rx, Ry, Rz] - Array6D\n"
                        "elbow_m: 臂角[rad] - double\n"
                        "keypads: 末端按键状态 - ArrayXD\n"
                        "exJointPos_m: 外部轴位置[rad, 导轨为m] - Array6D, 有效数值个数等于外部轴数量\n"
                        "exJointVel_m: 外部轴速度[rad/s, 导轨为m/s] - Array6D, 有效数值个数等于外部轴数量\n"
                        "exMotor_m: 外部轴电机位置 - Array6D, 有效数值个数等于外部轴数量 ");
    // The attribute is the Python-side name and the string is the library's field name, and the
    // two differ: jointPos_m yields "q_m". Renaming an attribute breaks scripts, while changing a
    // string selects another field.
    fields.attr("jointPos_m") = "q_m";
    fields.attr("tcpPose_m") = "pos_m";
    fields.attr("tcpPoseAbc_m") = "pos_abc_m";
    fields.attr("elbow_m") = "psi_m";
    fields.attr("keypads") = "io_keypad";
    fields.attr("exJointPos_m") = "ex_q_m";
    fields.attr("exJointVel_m") = "ex_dq_m";
    fields.attr("exMotor_m") = "ex_motor_m";
}

}  // namespace pythonBind
