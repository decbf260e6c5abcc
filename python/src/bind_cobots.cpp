#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "bindings.h"
#include "robot_adapter.h"
#include "robot_holder.h"
#include "tanduSDK/robot_types.h"

namespace py = pybind11;
using qorvex::WorkType;

namespace pythonBind {

namespace {

// Cobot<N> under `name`, with both of its library bases as Python bases, so
// that every method of the template, of BaseCobot and of BaseRobot takes it
// as `self` through the library's own upcasts.
template <unsigned short N>
void bindCobot(py::module_& m, const char* name) {
    using Robot = qorvex::Cobot<N>;
    py::class_<Robot, qorvex::Robot_T<WorkType::collaborative, N>, qorvex::BaseCobot, RobotHolder<Robot>> cls(
        m, name, "协作机器人模板类, 提供协作机器人支持功能的接口", py::multiple_inheritance());
    cls.def(py::init([] { return makeRobot<Robot>(); }));
    cls.def(connectingInit<Robot, std::string>(), py::arg("remoteIP"), py::arg("localIP") = "");
    cls.def("enableCollisionDetection", ecAdapter<&Robot::enableCollisionDetection>(), py::arg("sensitivity"),
            py::arg("behaviour"), py::arg("fallback_compliance"), py::arg("ec"),
            "设置碰撞检测相关参数, 打开碰撞检测功能\n\n"
            "Args:\n"
            "     sensitivity (List[float]): 碰撞检测灵敏度, 每轴一个, 范围0.01-2.0\n"
            "     behaviour (StopLevel): 碰撞后机器人行为, 支持安全停止(stop1), 暂停(stop2), "
            "柔顺停止(suppleStop)\n"
            "     fallback_compliance (float): 安全停止或暂停时为碰撞后回退距离, 单位米; "
            "柔顺停止时为柔顺度, 范围0.0-1.0\n"
            "     ec (dict): 错误码");
    cls.def("calibrateForceSensor", ecAdapter<&Robot::calibrateForceSensor>(), py::arg("all_axes"),
            py::arg("axis_index"), py::arg("ec"),
            "力传感器标定; 标定约需100ms, 本方法不等待标定完成; 标定前须设置正确的负载(setToolset()设置的"
            "工具工件组的负载), 否则标定不准确\n\n"
            "Args:\n"
            "     all_axes (bool): true - 所有轴 | false - 单个轴\n"
            "     axis_index (int): 轴下标, 范围[0, 自由度), 仅标定单个轴时使用\n"
            "     ec (dict): 错误码");
    // forceControl(): defined with the force-control classes, which are
    // registered after the robots and return the control of N axes.
}

}  // namespace

void bindCobots(py::module_& m) {
    bindCobot<5>(m, "Cobot_5");
    bindCobot<6>(m, "Cobot_6");
    bindCobot<7>(m, "Cobot_7");
}

}  // namespace pythonBind
