/*
 * Adds to the Python robot class the methods that set up and trigger clock synchronisation, test
 * whether a Cartesian path can be reached, and switch the teach pendant mode. Methods whose C++
 * signature already suits Python go through ecAdapter, while the checkPath forms with an output
 * list or trailing defaults are lambdas around callReleased. The three checkPath forms share one
 * Python name, so pybind11 picks between them by argument count and type. configNtp has to come
 * before syncTimeWithServer, which uses the address it set.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;
using qorvex::CartesianPosition;
using qorvex::MoveCFCommand;

namespace pythonBind {

namespace {

using LineCheck = std::vector<double> (BaseRobot::*)(const CartesianPosition&, const std::vector<double>&,
                                                     const CartesianPosition&, std::error_code&);

}  // namespace

void defPathNtpMethods(BaseRobotClass& cls) {
    cls.def("configNtp", ecAdapter<&BaseRobot::configNtp>(), py::arg("server_ip"), py::arg("ec"),
            "配置NTP。非标配功能, 需要额外安装\n\n"
            "Args:\n"
            "     server_ip (str): NTP服务端IP\n"
            "     ec (dict): 错误码, NTP服务未正确安装, 或地址非法时置为错误码");
    cls.def("syncTimeWithServer", ecAdapter<&BaseRobot::syncTimeWithServer>(), py::arg("ec"),
            "手动同步一次时间，远端IP是通过configNtp配置的。耗时几秒钟，阻塞等待同步完成，接口预设的超时时间是12秒。"
            "非标配功能, 需要额外安装\n\n"
            "Args:\n"
            "     ec (dict): 错误码, NTP服务未正确安装, 或无法与服务端同步时置为错误码");
    // checkPath is overloaded in the library, so its bare address would be ambiguous as a template
    // argument. The cast to LineCheck selects the form with one start and one target that returns
    // the joint angles.
    cls.def("checkPath", ecAdapter<static_cast<LineCheck>(&BaseRobot::checkPath)>(), py::arg("start"),
            py::arg("start_joint"), py::arg("target"), py::arg("ec"),
            "检验笛卡尔轨迹是否可达，直线轨迹。支持导轨，返回的目标轴角为轴数+外部轴数\n\n"
            "Args:\n"
            "     start (CartesianPosition): 起始点\n"
            "     start_joint (list[float]): 起始轴角, 单位弧度\n"
            "     target (CartesianPosition): 目标点\n"
            "     ec (dict): 错误码, 轨迹不可达时置为不可达的原因\n\n"
            "Returns:\n"
            "     list[float]: 计算得出的目标轴角, 仅当无错误码时有效");
    // The output is taken as py::list rather than std::vector because the stl.h caster copies a
    // Python list into a new vector, and values written there would not reach the caller.
    cls.def(
        "checkPath",
        [](BaseRobot& self, std::vector<double> start_joint, std::vector<CartesianPosition> points,
           py::list target_joint_calculated, py::dict ec) {
            std::vector<double> calculated;
            const int failing = callReleased(
                self, ec, [&](std::error_code& code) { return self.checkPath(start_joint, points, calculated, code); },
                RobotCall::reading);
            // The caller's list changes only after callReleased has returned, so an exception from
            // it leaves the old contents. On a normal return the list is emptied even when a
            // failure was reported: 3 old values and 6 results give 6 entries, not 9.
            target_joint_calculated.attr("clear")();
            for (double value : calculated) {
                // PyList_Append takes its own reference, so the temporary float may die with the
                // condition. A nonzero result means a Python error is already set, which
                // error_already_set carries to the caller.
                if (PyList_Append(target_joint_calculated.ptr(), py::float_(value).ptr()) != 0) {
                    throw py::error_already_set();
                }
            }
            return failing;
        },
        py::arg("start_joint"), py::arg("points"), py::arg("target_joint_calculated"), py::arg("ec"),
        "校验多个直线轨迹\n\n"
        "Args:\n"
        "     start_joint (list[float]): 起始轴角, 单位弧度\n"
        "     points (list[CartesianPosition]): 笛卡尔点位, 至少2个, 第一个点为起始点\n"
        "     target_joint_calculated (list): 校验通过时, 返回计算得出的目标轴角\n"
        "     ec (dict): 错误码, 校验失败时置为失败的原因\n\n"
        "Returns:\n"
        "     int: 校验失败时, 返回出错的目标点在points中的下标; 其它情况返回0");
    // pybind11 converts default values while def runs, so the RotType enum must be registered
    // before this function is called, or constPose cannot be converted and the registration
    // throws.
    cls.def(
        "checkPath",
        [](BaseRobot& self, CartesianPosition start, std::vector<double> start_joint, CartesianPosition aux,
           CartesianPosition target, py::dict ec, double angle, MoveCFCommand::RotType rot_type) {
            return callReleased(
                self, ec,
                [&](std::error_code& code) {
                    return self.checkPath(start, start_joint, aux, target, code, angle, rot_type);
                },
                RobotCall::reading);
        },
        py::arg("start"), py::arg("start_joint"), py::arg("aux"), py::arg("target"), py::arg("ec"),
        py::arg("angle") = 0.0, py::arg("rot_type") = MoveCFCommand::constPose,
        "检验笛卡尔轨迹是否可达，包括圆弧，全圆。支持导轨，返回的目标轴角为轴数+外部轴数\n\n"
        "Args:\n"
        "     start (CartesianPosition): 起始点\n"
        "     start_joint (list[float]): 起始轴角, 单位弧度\n"
        "     aux (CartesianPosition): 辅助点\n"
        "     target (CartesianPosition): 目标点\n"
        "     ec (dict): 错误码, 轨迹不可达时置为不可达的原因\n"
        "     angle (float): 全圆执行角度, 不等于0时代表校验全圆轨迹, 默认0.0\n"
        "     rot_type (MoveCFCommandRotType): 全圆旋转类型, 默认不变姿态\n\n"
        "Returns:\n"
        "     list[float]: 计算得出的目标轴角, 仅当无错误码时有效");
    cls.def("setTeachPendantMode", ecAdapter<&BaseRobot::setTeachPendantMode>(), py::arg("enable"), py::arg("ec"),
            "打开或关闭示教器模式。\n\n"
            "Args:\n"
            "     enable (bool): true-打开 | false-关闭\n"
            "     ec (dict): 错误码");
}

}  // namespace pythonBind
